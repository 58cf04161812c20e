#pragma once
// Stencil shadow volumes and the objects that cast them. A ShadowCaster is the light target of a shadow-casting
// object: for every light assigned to it its ShadowVolumeGenerator keeps one ShadowVolume, and all volumes share
// one ShadowVolumeGeom gathered from the object's chunks. Each frame the caster's update lets every volume pick
// z-pass or z-fail counting, rebuild its index lists only when needed and queue itself in the ShadowCache, whose
// flush counts the volumes into the stencil buffer and darkens the shadowed pixels (ShadowRender.h).
//
// Parallel and spot lights cast volumes; an omni light gets a volume that stays empty; ambient lights none.
#include "Qov/KernelStandard/Math/Matrix4.h"
#include "Qov/Render3DCore/LightTarget.h"
#include "Qov/Render3DCore/Sphere.h"
#include "Qov/Render3DFoundation/ShadowVolumeGeom.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Qov
{
    class Camera;
    class Display;
    class GeometryChunk;
    class Light;
    class Material;
    class Particle;
    class RenderKernel;
    class ViewPort;

    class Shadow
    {
    public:
        virtual ~Shadow() = default;
        virtual int Update(Display* display, ViewPort* viewport, const Sphere& casterSphere, const Matrix4& modelView,
                           uint32_t count, GeometryChunk* const* chunks, Material* const* materials, bool rebuild);
        virtual void Render(Display* display, ViewPort* viewport);
        virtual void UpdateForLight(Display* display, ViewPort* viewport, const Sphere& casterSphere,
                                    const Matrix4& modelView);
        virtual Light* GetLight() const { return nullptr; }
    };

    class ShadowVolume : public Shadow
    {
    public:
        static constexpr float kStartExtrusion = 200.0f;

        ShadowVolume(Light* light, RenderKernel* kernel, float floorHeight);
        ~ShadowVolume() override;

        int Update(Display* display, ViewPort* viewport, const Sphere& casterSphere, const Matrix4& modelView,
                   uint32_t count, GeometryChunk* const* chunks, Material* const* materials, bool rebuild) override;
        void Render(Display* display, ViewPort* viewport) override;
        Light* GetLight() const override { return m_light; }
        virtual void BuildForLight(Display* display, ViewPort* viewport, const Sphere& casterSphere,
                                   const Matrix4& modelView, uint32_t count, bool zPass);
        // Holds the geometry (one reference added) with render data of the mode (0: none).
        virtual void SetGeometry(ShadowVolumeGeom* geometry, int32_t mode);
        // The same without adding a reference: the volume takes the caller's.
        void AttachGeometry(ShadowVolumeGeom* geometry, int32_t mode);

        // Gathers the chunks that cast (a material, and no slot-1 texture or one whose alpha hint is 0) into a new
        // geometry, attached to the volume and returned with one more reference for the caller; null when nothing
        // casts or the gathered mesh is too large for 16-bit indices (logged).
        static ShadowVolumeGeom* GatherGeometry(ShadowVolume& volume, int32_t mode, uint32_t count,
                                                GeometryChunk* const* chunks, Material* const* materials,
                                                bool noUpload);

        // The light's reach over the caster's sphere, swept along the light and cut at the floor, against the
        // camera's frustum; remembers the frame when visible.
        bool IsVisible(const Camera& camera, const Sphere& casterSphere, uint32_t frame);
        // True when counting from the eye (z-pass) is safe: the volume cannot cross the near rectangle.
        bool ChooseZPass(const ViewPort& viewport, const Sphere& casterSphere) const;

        ShadowVolumeGeom* GetGeometry() const { return m_geometry; }
        ShadowVolumeRenderData* GetRenderData() const { return m_renderData.get(); }
        const Matrix4& GetModelView() const { return m_modelView; }
        ViewPort* GetViewport() const { return m_viewport; }
        float GetFloorHeight() const { return m_floorHeight; }
        void SetFloorHeight(float height) { m_floorHeight = height; }
        float GetExtrusionLength() const { return m_extrusionLength; }
        uint32_t GetLastVisibleFrame() const { return m_lastVisibleFrame; }
        RenderKernel* GetKernel() const { return m_kernel; }

    private:
        Light* m_light;
        ViewPort* m_viewport = nullptr;
        RenderKernel* m_kernel;
        ShadowVolumeGeom* m_geometry = nullptr;
        std::unique_ptr<ShadowVolumeRenderData> m_renderData;
        Matrix4 m_modelView;
        float m_floorHeight;
        float m_extrusionLength = kStartExtrusion;
        uint32_t m_lastVisibleFrame = 0;
    };

    class ShadowGenerator
    {
    public:
        // Registers with the shadow module (the first creates the shadow cache) and turns shadows on.
        explicit ShadowGenerator(RenderKernel* kernel);
        virtual ~ShadowGenerator();
        ShadowGenerator(const ShadowGenerator&) = delete;
        ShadowGenerator& operator=(const ShadowGenerator&) = delete;

        virtual int CreateShadow(Light* light, uint32_t count, GeometryChunk* const* chunks,
                                 Material* const* materials, float floorHeight, bool noUpload, bool alternate);
        // Deletes every shadow of the light.
        virtual void RemoveShadow(Light* light);
        virtual void UpdateShadows(Display* display, ViewPort* viewport, const Sphere& casterSphere,
                                   const Matrix4& modelView, uint32_t count, GeometryChunk* const* chunks,
                                   Material* const* materials, bool rebuild);
        virtual void UpdateShadowsForLight(Light* light, Display* display, ViewPort* viewport,
                                           const Sphere& casterSphere, const Matrix4& modelView);

        const std::vector<std::unique_ptr<Shadow>>& GetShadows() const { return m_shadows; }

    protected:
        std::vector<std::unique_ptr<Shadow>> m_shadows;
    };

    class ShadowVolumeGenerator : public ShadowGenerator
    {
    public:
        explicit ShadowVolumeGenerator(RenderKernel* kernel);
        ~ShadowVolumeGenerator() override;

        // 3 for a parallel light, else 1 (the alternate modes are refused).
        static int32_t ChooseMode(const Light* light);

        // Non-zero when a volume was made and has geometry; 0 and nothing made without a stencil buffer or for
        // the alternate mode.
        int CreateShadow(Light* light, uint32_t count, GeometryChunk* const* chunks, Material* const* materials,
                         float floorHeight, bool noUpload, bool alternate) override;
        virtual void Rebuild(uint32_t count, GeometryChunk* const* chunks, Material* const* materials, bool noUpload,
                             bool alternate);
        virtual void SetGeometry(ShadowVolumeGeom* geometry, bool alternate);
        virtual ShadowVolumeGeom* GetGeometry() const { return m_geometry; }
        // A geometry of the chunks with one reference for the caller, to share between casters of one mesh.
        virtual ShadowVolumeGeom* BuildGeometry(uint32_t count, GeometryChunk* const* chunks,
                                                Material* const* materials, float floorHeight, bool noUpload);
        // Every volume's visibility test (all of them run); true when any is visible.
        bool IsAnyVisible(const Camera& camera, const Sphere& casterSphere);
        void SetFloorHeight(float height);
        RenderKernel* GetKernel() const { return m_kernel; }
        void SetKernel(RenderKernel* kernel) { m_kernel = kernel; }

    private:
        RenderKernel* m_kernel;
        ShadowVolumeGeom* m_geometry = nullptr;
    };

    class ShadowCaster : public LightTarget
    {
    public:
        // The alternate flag is refused: a caster made with it casts nothing.
        ShadowCaster(float floorHeight, RenderKernel* kernel, Particle* owner, bool lightingEnabled, bool noUpload,
                     bool alternate);
        ~ShadowCaster() override;

        void AddLight(Light* light) override;
        // What CreateShadow answered for the last light added (its kind for lights that cast nothing).
        int GetLastAddResult() const { return m_lastAddResult; }
        void RemoveLight(Light* light) override;
        void ClearLights() override;
        int Update(Display* display, ViewPort* viewport, const Matrix4& modelView, bool force) override;

        // Holds a reference to each chunk and material (releasing the old ones).
        virtual void SetChunks(uint32_t count, GeometryChunk* const* chunks, Material* const* materials);
        virtual void SetChunksAndRebuild(uint32_t count, GeometryChunk* const* chunks, Material* const* materials);
        virtual void UpdateShadowsForLight(Light* light, Display* display, ViewPort* viewport,
                                           const Matrix4& modelView);
        virtual ShadowVolumeGenerator& GetGenerator() { return m_generator; }
        virtual int UpdateShadows(Display* display, ViewPort* viewport, const Matrix4& modelView, bool rebuild);

        ShadowCaster* Clone(Particle* newOwner) const;
        void CopyTo(ShadowCaster& other) const;
        // The owner's world bounding sphere, brought up to date.
        Sphere OwnerSphere() const;
        void SetFloorHeight(float height);
        float GetFloorHeight() const { return m_floorHeight; }
        Particle* GetOwner() const { return m_owner; }
        uint32_t GetChunkCount() const { return uint32_t(m_chunks.size()); }

    private:
        void ReleaseChunks();

        Particle* m_owner;
        std::vector<GeometryChunk*> m_chunks;
        std::vector<Material*> m_materials;
        float m_floorHeight;
        uint8_t m_lightingEnabled;
        uint8_t m_noUpload;
        uint8_t m_alternate;
        int m_lastAddResult = 0;
        ShadowVolumeGenerator m_generator;
    };
}
