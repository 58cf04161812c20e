#pragma once
// Material: a shared plugin object of one material kind, holding the display material record it hands to the
// display. The material manager names it and hands it out; MaterialPlugin is the factory of one kind in the
// plugin group "Materials".
#include "Qov/KernelStandard/Containers/SegmentedList.h"
#include "Qov/KernelStandard/Math/Matrix4.h"
#include "Qov/KernelStandard/Plugins/PluginFactory.h"
#include "Qov/KernelStandard/Text/PooledString.h"
#include "Qov/RenderSystem/DisplayTypes.h"

namespace Qov
{
    class Display;
    class GeometryChunk;
    class Layer;
    class MaterialManager;
    class RenderKernel;
    struct DisplayLight;

    using LightList = SegmentedList<DisplayLight*, 13>;

    // What a mesh tells CreateChunk about a chunk; the flags apply only when valid is set.
    struct ChunkCreateInfo
    {
        int32_t bufferMode = 0;
        int32_t memoryIndices = 0;
        uint8_t valid = 0;
        uint8_t flags = 0; // bit 0 colours lit on the CPU, bit 1 skinned, bit 2 skin on the CPU, bit 3 float weights
        int32_t weightCount = 0;
        int32_t boneCount = 0;
    };

    class Material : public PluginInstance
    {
    public:
        const PooledString& GetDecoratedName() const { return m_decoratedName; }
        const PooledString& GetName() const { return m_name; }
        const PooledString& GetKind() const { return m_kind; }
        DisplayMaterial& GetDisplayMaterial() { return m_colours; }
        const DisplayMaterial& GetDisplayMaterial() const { return m_colours; }
        MaterialManager* GetManager() const { return m_manager; }

        // Set by the manager: the names, and whether the manager lists this material.
        void SetNames(const PooledString& decoratedName, const PooledString& name, const PooledString& kind);
        void SetManager(MaterialManager* manager) { m_manager = manager; }

        // A chunk in this kind's vertex format (usage kinds 0 to 4: triangle list, strip, fan, lines, line
        // strip), or null when none fits; the base makes none.
        virtual GeometryChunk* CreateChunk(uint32_t vertexCount, uint32_t primitiveCount, uint32_t indexCount,
                                           uint32_t extra, int32_t usageKind, const ChunkCreateInfo* info);
        // Hands the chunk to a render cache of the view (the layer drawing); the base draws nothing.
        virtual void Submit(Display* display, Layer* view, GeometryChunk* chunk, const LightList* lights,
                            const Matrix4& matrix);
        float GetAlpha() const { return m_alpha; }
        void SetAlpha(float alpha) { m_alpha = alpha; }
        bool IsTwoSided() const { return (m_flags & 1) != 0; }
        void SetTwoSided(bool on) { m_flags = static_cast<uint8_t>(on ? m_flags | 1 : m_flags & ~1); }

    protected:
        Material() = default;
        // Leaves the manager's table.
        ~Material() override;

        PooledString m_decoratedName;
        PooledString m_name;
        PooledString m_kind;
        DisplayMaterial m_colours;
        MaterialManager* m_manager = nullptr;
        float m_alpha = 1.0f;
        uint8_t m_flags = 2;
    };

    class MaterialPlugin : public PluginFactory
    {
    public:
        using PluginFactory::PluginFactory;
        // Whether the kind runs on the display; may replace the kind with another kind to try instead.
        virtual bool IsSupported(Display* display, PooledString* kind) = 0;
        virtual Material* CreateMaterial(MaterialManager* manager, RenderKernel* kernel) = 0;
        PluginInstance* CreateInstance() override { return nullptr; }

    protected:
        ~MaterialPlugin() override = default;
    };
}
