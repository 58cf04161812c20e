#pragma once
// LightTarget: the mix-in of objects lit by scene lights on the CPU. A lighting system assigns lights; the
// object's render relights its chunks through ApplyLighting only when the list changed or the object moved
// (the dirty flag), or when its caller forces it. The list does not own its lights: whoever destroys a light
// removes it from every target first.
#include "Qov/KernelStandard/Containers/SegmentedList.h"
#include "Qov/KernelStandard/Math/Matrix4.h"

#include <cstdint>

namespace Qov
{
    class Display;
    class GeometryChunk;
    class Light;
    class Material;
    class ViewPort;

    class LightTarget
    {
    public:
        using Lights = SegmentedList<Light*, 13>;

        LightTarget() = default;
        LightTarget(const LightTarget&) = delete;
        LightTarget& operator=(const LightTarget&) = delete;
        virtual ~LightTarget() = default;

        virtual bool IsDirty() const { return m_dirty != 0; }
        virtual void SetDirty(bool dirty) { m_dirty = dirty; }
        virtual void ClearLights();
        // No duplicate check: a light added twice lights twice.
        virtual void AddLight(Light* light);
        virtual void RemoveLight(Light* light);
        virtual bool HasLight(Light* light) const;
        // Implementers relight when dirty or forced and then clear the flag; the base does nothing.
        virtual int Update(Display* display, ViewPort* viewport, const Matrix4& modelView, bool force);
        // The ambient pass over the first count chunks (CPU-lit ones with colours), then every visible light's
        // share.
        virtual void ApplyLighting(Display* display, ViewPort* viewport, const Matrix4& modelView, uint32_t count,
                                   GeometryChunk* const* chunks, Material* const* materials);

        const Lights& GetLights() const { return m_lights; }

    protected:
        Lights m_lights;
        uint8_t m_dirty = 0;
    };
}
