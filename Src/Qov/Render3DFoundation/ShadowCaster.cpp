/*
 * Gives a scene object its stencil shadow volumes and keeps them current from frame to frame.
 * ShadowCaster holds the chunks and materials and forwards to its ShadowVolumeGenerator, which
 * owns a ShadowVolume per shadowed light; these volumes share one reference-counted
 * ShadowVolumeGeom gathered from the chunks. Within a frame IsAnyVisible has to run before Update,
 * because it stores the extrusion length and the frame number that Update relies on. Update then
 * chooses z-pass or z-fail, rebuilds stale lists and puts the volume in the ShadowCache.
 */
#include "Qov/Render3DFoundation/ShadowCaster.h"

#include "Qov/KernelStandard/Run/Log.h"
#include "Qov/Render3DCore/Camera.h"
#include "Qov/Render3DCore/Light.h"
#include "Qov/Render3DCore/ParallelLight.h"
#include "Qov/Render3DCore/Particle.h"
#include "Qov/Render3DCore/Plane.h"
#include "Qov/Render3DCore/SpotLight.h"
#include "Qov/Render3DCore/ViewPort.h"
#include "Qov/Render3DFoundation/ShadowRender.h"
#include "Qov/RenderSystem/Display.h"
#include "Qov/RenderSystem/GeometryChunk.h"
#include "Qov/RenderSystem/Material.h"
#include "Qov/RenderSystem/RenderKernel.h"
#include "Qov/RenderSystem/Texture.h"
#include "Qov/RenderSystem/VertexType.h"

#include <cmath>
#include <cstring>

namespace Qov
{
    namespace
    {
        LogSource* CasterLog()
        {
            static LogSource* const source = Log::GetSource("Shadows");
            return source;
        }

        // A zero vector comes back unchanged instead of being divided by its length.
        Vector3 CasterUnit(const Vector3& v)
        {
            const float length = v.Length();
            return length > 0.0f ? v * (1.0f / length) : v;
        }

        // Null for a light that is not a ParallelLight or derived from it; LightWorldDirection and
        // BuildForLight branch on that.
        const ParallelLight* AsParallel(const Light* light) { return dynamic_cast<const ParallelLight*>(light); }

        // The light's world direction (the way it travels).
        Vector3 LightWorldDirection(const Light* light)
        {
            const ParallelLight* parallel = AsParallel(light);
            return parallel ? parallel->GetWorldDirection() : light->direction;
        }
    }

    // ---- Shadow ----

    int Shadow::Update(Display*, ViewPort*, const Sphere&, const Matrix4&, uint32_t, GeometryChunk* const*,
                       Material* const*, bool)
    {
        return 0;
    }
    void Shadow::Render(Display*, ViewPort*) {}
    void Shadow::UpdateForLight(Display*, ViewPort*, const Sphere&, const Matrix4&) {}

    // ---- ShadowVolume ----

    ShadowVolume::ShadowVolume(Light* light, RenderKernel* kernel, float floorHeight)
        : m_light(light), m_kernel(kernel), m_floorHeight(floorHeight)
    {
    }

    ShadowVolume::~ShadowVolume()
    {
        // Update hands the cache a plain pointer to this volume, so it has to be taken out before
        // the volume goes. The cache itself may already be gone.
        if (ShadowCache* cache = ShadowCache::Get())
            cache->Remove(this);
        m_renderData.reset();
        if (m_geometry)
            m_geometry->Release();
    }

    // Takes over a reference the caller has already counted and adds none itself. When the
    // geometry is the one already held, nothing is released here, so the caller has to balance the
    // count, as SetGeometry does.
    void ShadowVolume::AttachGeometry(ShadowVolumeGeom* geometry, int32_t mode)
    {
        if (mode != 0)
            m_renderData = std::make_unique<ShadowVolumeRenderData>(m_kernel, mode);
        if (m_geometry && m_geometry != geometry)
            m_geometry->Release();
        m_geometry = geometry;
    }

    // The new reference is taken before an old one is dropped. For a different geometry,
    // AttachGeometry releases the old one; for the same geometry, the extra reference is released
    // here and the count ends where it began. Null just drops what was held.
    void ShadowVolume::SetGeometry(ShadowVolumeGeom* geometry, int32_t mode)
    {
        if (geometry)
            geometry->AddRef();
        if (geometry == m_geometry && m_geometry)
            m_geometry->Release();
        AttachGeometry(geometry, mode);
    }

    // Merges the casting chunks into one position array and one index array, builds a geometry
    // from them and attaches it to the volume. On null the volume is left without geometry.
    ShadowVolumeGeom* ShadowVolume::GatherGeometry(ShadowVolume& volume, int32_t mode, uint32_t count,
                                                   GeometryChunk* const* chunks, Material* const* materials,
                                                   bool noUpload)
    {
        if (volume.m_geometry)
            volume.m_geometry->Release();
        // Cleared at once, so that the early returns leave no dangling pointer and AttachGeometry
        // does not release the old geometry a second time.
        volume.m_geometry = nullptr;
        if (count == 0 || !chunks || !materials)
            return nullptr;
        // Both the counting pass and the copying pass use this test, so the 65536 limit is checked
        // against the same chunks that are copied. A chunk whose material has a nonzero alpha hint
        // on texture 1 is left out.
        auto casts = [&](uint32_t i) {
            if (!chunks[i] || !materials[i])
                return false;
            Texture* texture = materials[i]->GetTexture(1);
            return !texture || texture->GetAlphaHint() == 0;
        };
        // Summed in 64 bits, so the totals cannot wrap before they reach the limit check.
        uint64_t vertexTotal = 0, indexTotal = 0;
        for (uint32_t i = 0; i < count; ++i)
            if (casts(i))
            {
                vertexTotal += chunks[i]->GetVertexCount();
                indexTotal += chunks[i]->GetIndexCount();
            }
        if (vertexTotal == 0)
            return nullptr;
        // Raised indices must stay 16-bit: a larger caster casts nothing rather than wrap them.
        if (vertexTotal > 65536)
        {
            Log::Print(CasterLog(), "Shadows: a caster of %llu vertices is too large for a shadow volume (65536 at "
                                    "most); it casts no shadow\n",
                       static_cast<unsigned long long>(vertexTotal));
            return nullptr;
        }
        std::vector<float> positions;
        std::vector<uint16_t> indices;
        positions.reserve(size_t(vertexTotal) * 3);
        indices.reserve(size_t(indexTotal));
        // The number of vertices already copied, which is what the next chunk's indices are raised
        // by. After a first chunk of 100 vertices, index 7 of the second becomes 107.
        uint32_t copied = 0;
        for (uint32_t i = 0; i < count; ++i)
        {
            if (!casts(i))
                continue;
            GeometryChunk* chunk = chunks[i];
            const uint32_t vertices = chunk->GetVertexCount();
            const ComponentAccess access = chunk->GetComponent(kVcPosition);
            // Skipping the whole chunk also leaves copied alone, which keeps later indices in step
            // with the positions actually stored.
            if (!access.data)
                continue;
            for (uint32_t v = 0; v < vertices; ++v)
            {
                float p[3];
                std::memcpy(p, access.data + size_t(access.stride) * v, sizeof p);
                positions.insert(positions.end(), p, p + 3);
            }
            const uint16_t* source = chunk->GetIndices();
            // A trailing partial triangle is dropped: 10 indices give 9.
            const uint32_t n = source ? chunk->GetIndexCount() / 3 * 3 : 0;
            for (uint32_t k = 0; k < n; ++k)
            {
                // An index past its chunk would name another chunk's vertex: the triangle is left out.
                if (k % 3 == 0 && (source[k] >= vertices || source[k + 1] >= vertices || source[k + 2] >= vertices))
                {
                    // The test runs at a triangle's first corner; adding 2 and then the loop's own
                    // step moves on to the next triangle, for example from 6 to 9.
                    k += 2;
                    continue;
                }
                indices.push_back(uint16_t(source[k] + copied));
            }
            copied += vertices;
        }
        auto* geometry = new ShadowVolumeGeom();
        Display* display = volume.m_kernel ? volume.m_kernel->GetDisplay() : nullptr;
        if (!geometry->Build(display, std::move(positions), std::move(indices), noUpload))
        {
            Log::Print(CasterLog(), "Shadows: a caster welds to more than %u vertices; it casts no shadow\n",
                       ShadowVolumeGeom::kMaxWeldedVertices);
            geometry->Release();
            return nullptr;
        }
        // The reference from creation passes to the volume; the one added next belongs to the
        // caller, who has to release it separately.
        volume.AttachGeometry(geometry, mode);
        geometry->AddRef();
        return geometry;
    }

    // Tests the volume swept by the caster's sphere along the light direction against the camera's
    // planes. It also stores the extrusion length for BuildForLight and, when visible, the frame
    // for Update, so it is more than a query.
    bool ShadowVolume::IsVisible(const Camera& camera, const Sphere& sphere, uint32_t frame)
    {
        const Vector3& c = sphere.m_centre;
        const float r = sphere.m_radius;
        // How far the shadow can still extend: range 100, distance 30 and radius 5 leave 75. Zero
        // or less means the light does not reach the sphere.
        const float reach = m_light->range - (m_light->GetWorldPosition() - c).Length() + r;
        m_extrusionLength = reach;
        if (!(reach > 0.0f))
            return false;
        const Vector3 direction = LightWorldDirection(m_light);
        Vector3 sweep = direction * reach;
        // The cross product below needs an axis clearly apart from the light direction, so a
        // nearly vertical light uses y instead of z.
        const Vector3 axis = std::fabs(direction.z) < 0.99f ? Vector3(0, 0, 1) : Vector3(0, 1, 0);
        const Vector3 e = CasterUnit(direction.Cross(axis));
        // The horizontal share of the light direction: 0 for a vertical light, 1 for a horizontal
        // one. Scaled by the radius, it gives the height of the upper edge of the sphere's outline
        // as the light sees it, the part whose shadow meets the floor last.
        const float k = std::fabs(e.Cross(direction).z);
        const float top = c.z + r * k;
        // A horizontal light never reaches the floor: no cut.
        if (m_floorHeight > top + sweep.z && direction.z != 0.0f)
        {
            // The distance along the light from that upper edge to the floor: top 10, floor 0 and
            // direction.z -0.5 give 20. If the edge is already below the floor under a downward
            // light, t is negative and the sweep stays uncut.
            const float t = (m_floorHeight - top) / direction.z;
            if (t > 0.0f)
            {
                m_extrusionLength = r + t;
                sweep = direction * t;
            }
        }
        const Plane* planes = camera.GetPlanes();
        for (int i = 0; i < 6; ++i)
        {
            // The sphere moves in a straight line, so if it is wholly behind a plane at both ends
            // of the sweep it is behind it all the way. One such plane is enough to cull.
            const float offset = planes[i].m_normal.Dot(c) - planes[i].m_distance;
            if (offset <= -r && offset + planes[i].m_normal.Dot(sweep) <= -r)
                return false;
        }
        m_lastVisibleFrame = frame;
        return true;
    }

    // True when the caster cannot throw its shadow onto the camera's near rectangle, the case in
    // which z-pass counting holds. The test is cautious: it looks for one plane that separates the
    // sphere from the space between the rectangle and the light, and answers false, meaning
    // z-fail, when it finds none.
    bool ShadowVolume::ChooseZPass(const ViewPort& viewport, const Sphere& sphere) const
    {
        const Camera* camera = viewport.GetCamera();
        if (!camera)
            return false;
        const Vector3 position = camera->GetPosition();
        const Vector3 forward = camera->Forward();
        const Vector3 right = camera->GetRight(), up = camera->GetUp();
        const float w = camera->GetWidth() / 2, h = camera->GetHeight() / 2, n = camera->GetNear();
        const Vector3 centre = position + forward * n;
        // Listed around the rectangle, so that corners i and (i + 1) % 4 always share an edge.
        const Vector3 corners[4] = {centre - right * w - up * h, centre + right * w - up * h,
                                    centre + right * w + up * h, centre - right * w + up * h};
        const bool parallel = m_light->kind == DisplayLight::kParallel;
        const Vector3 direction = LightWorldDirection(m_light);
        const Vector3 lightPosition = m_light->GetWorldPosition();
        // The way light travels at the camera: the light's own direction when parallel, otherwise
        // from the light to the eye.
        const Vector3 reference = parallel ? direction : position - lightPosition;
        const Plane& nearPlane = camera->GetPlanes()[Camera::kNear];
        const int side = nearPlane.Classify(sphere.m_centre, sphere.m_radius);
        const float u = reference.Dot(nearPlane.m_normal);
        // The sphere lies wholly on the side of the near plane that the light travels towards, so
        // its shadow leads away from the rectangle.
        if ((u > 0.0f && side == Plane::kFront) || (u < 0.0f && side == Plane::kBehind))
            return true;
        for (int i = 0; i < 4; ++i)
        {
            const Vector3& a = corners[i];
            const Vector3& b = corners[(i + 1) % 4];
            // The normal of the side plane through this edge and the light, with the direction
            // standing in for a position when the light is parallel.
            const Vector3 normal = parallel ? (b - a).Cross(direction) : (b - a).Cross(lightPosition - a);
            const float length = normal.Length();
            // An edge that points straight along the light spans no plane; the remaining edges
            // still decide.
            if (!(length > 0.0f))
                continue;
            const Vector3 unit = normal * (1.0f / length);
            // Oriented so that the near rectangle's centre lies on the positive side.
            float distance = unit.Dot(sphere.m_centre - a);
            if (unit.Dot(centre - a) < 0.0f)
                distance = -distance;
            if (distance < 0.0f && -distance >= sphere.m_radius)
                return true;
        }
        return false;
    }

    int ShadowVolume::Update(Display* display, ViewPort* viewport, const Sphere& sphere, const Matrix4& modelView,
                             uint32_t count, GeometryChunk* const*, Material* const*, bool rebuild)
    {
        if (!m_geometry || !display)
            return 0;
        // Zero means no visible frame has been recorded, and such a volume is updated without the
        // culling check.
        if (m_lastVisibleFrame != 0 && m_lastVisibleFrame != display->GetFrameCounter())
        {
            // Culled while its caster changed: the caster forgets that it was dirty, so the lists built for the
            // old pose must not be taken again when the volume comes back into view.
            if (rebuild && m_renderData)
                m_renderData->zPassValid = m_renderData->zFailValid = 0;
            return 0;
        }
        const bool zPass = viewport ? ChooseZPass(*viewport, sphere) : true;
        // A new pose outdates both lists, but only the kind needed now is built. The other is
        // built when the camera later calls for it, while a list that is still valid is reused by
        // switching zPass alone.
        if (rebuild)
        {
            if (m_renderData)
                m_renderData->zPassValid = m_renderData->zFailValid = 0;
            BuildForLight(display, viewport, sphere, modelView, count, zPass);
        }
        else if (m_renderData && (zPass ? m_renderData->zPassValid : m_renderData->zFailValid))
            m_renderData->zPass = zPass;
        else
            BuildForLight(display, viewport, sphere, modelView, count, zPass);
        m_viewport = viewport;
        if (m_renderData)
        {
            m_modelView = modelView;
            if (ShadowCache* cache = ShadowCache::Get())
                cache->Add(this);
        }
        return 1;
    }

    // Expresses the light in the caster's object space and has the geometry fill the z-pass or
    // z-fail list. The extrusion length is the one left by the last IsVisible call.
    void ShadowVolume::BuildForLight(Display*, ViewPort* viewport, const Sphere& sphere, const Matrix4& modelView,
                                     uint32_t count, bool zPass)
    {
        if (count == 0 || !m_geometry || !m_renderData || !AsParallel(m_light))
            return;
        Light* light = m_light;
        const Matrix4 view = viewport && viewport->GetCamera() ? viewport->GetCamera()->BuildViewMatrix() : Matrix4();
        // Has to come before the object-space direction or position is read, as it brings the
        // light up to date with this view and model-view.
        light->UpdateDisplayLight(view, modelView);
        Vector3 lightVector;
        // Mode 3 is what ChooseMode gives a parallel light, which needs a direction; the other
        // branches supply a position.
        if (m_renderData->mode == 3)
            lightVector = AsParallel(light)->GetObjectDirection();
        else if (const auto* spot = dynamic_cast<const SpotLight*>(light))
            lightVector = spot->GetObjectPosition();
        else
        {
            // The light's world position carried into the object's space.
            Matrix4 inverse = modelView;
            inverse.Invert();
            Matrix4 both = inverse;
            // The view matrix takes the world position into camera space, and the inverse
            // model-view takes it from there into the object's space. The w of 1 below makes the
            // translations count.
            both.MultiplyInPlace(view);
            Vector4 p;
            const Vector3 world = light->GetWorldPosition();
            both.Transform(Vector4(world.x, world.y, world.z, 1.0f), p);
            lightVector = Vector3(p.x, p.y, p.z);
        }
        m_geometry->BuildForLight(*m_renderData, sphere, sphere.m_horizontalRadius, lightVector,
                                  LightWorldDirection(light), m_floorHeight, m_extrusionLength, zPass);
    }

    void ShadowVolume::Render(Display* display, ViewPort* viewport)
    {
        if (display && m_renderData)
            DrawShadowVolume(*display, viewport, *this);
    }

    // ---- generators ----

    ShadowGenerator::ShadowGenerator(RenderKernel* kernel) { ShadowModule::RegisterGenerator(kernel); }

    ShadowGenerator::~ShadowGenerator()
    {
        // Destroys the shadows while this generator is still registered with the module.
        m_shadows.clear();
        ShadowModule::UnregisterGenerator();
    }

    int ShadowGenerator::CreateShadow(Light*, uint32_t, GeometryChunk* const*, Material* const*, float, bool, bool)
    {
        return 0;
    }

    void ShadowGenerator::RemoveShadow(Light* light)
    {
        // Runs from the back, so erasing an element does not shift those still to be checked. All
        // shadows of the light go, not just the first found.
        for (size_t i = m_shadows.size(); i-- > 0;)
            if (m_shadows[i]->GetLight() == light)
                m_shadows.erase(m_shadows.begin() + std::ptrdiff_t(i));
    }

    void ShadowGenerator::UpdateShadows(Display* display, ViewPort* viewport, const Sphere& sphere,
                                        const Matrix4& modelView, uint32_t count, GeometryChunk* const* chunks,
                                        Material* const* materials, bool rebuild)
    {
        for (const std::unique_ptr<Shadow>& shadow : m_shadows)
            shadow->Update(display, viewport, sphere, modelView, count, chunks, materials, rebuild);
    }

    void ShadowGenerator::UpdateShadowsForLight(Light* light, Display* display, ViewPort* viewport,
                                                const Sphere& sphere, const Matrix4& modelView)
    {
        for (const std::unique_ptr<Shadow>& shadow : m_shadows)
            if (shadow->GetLight() == light)
                shadow->UpdateForLight(display, viewport, sphere, modelView);
    }

    ShadowVolumeGenerator::ShadowVolumeGenerator(RenderKernel* kernel) : ShadowGenerator(kernel), m_kernel(kernel) {}

    ShadowVolumeGenerator::~ShadowVolumeGenerator()
    {
        m_shadows.clear();
        if (m_geometry)
            m_geometry->Release();
    }

    // The mode fixes what BuildForLight passes on: a direction for 3, a position for 1. A null
    // light gets 1.
    int32_t ShadowVolumeGenerator::ChooseMode(const Light* light)
    {
        return light && light->kind == DisplayLight::kParallel ? 3 : 1;
    }

    int ShadowVolumeGenerator::CreateShadow(Light* light, uint32_t count, GeometryChunk* const* chunks,
                                            Material* const* materials, float floorHeight, bool noUpload,
                                            bool alternate)
    {
        if (!light || alternate || !ShadowModule::StencilAvailable())
            return 0;
        auto volume = std::make_unique<ShadowVolume>(light, m_kernel, floorHeight);
        ShadowVolume& made = *volume;
        // The volume joins the list before its geometry is known and stays there even if gathering
        // fails and 0 is returned, so a later Rebuild or SetGeometry can still supply one.
        m_shadows.push_back(std::move(volume));
        const int32_t mode = ChooseMode(light);
        // The first volume to need geometry gathers it from the chunks; later ones share it, each
        // with its own reference.
        if (m_geometry)
            made.SetGeometry(m_geometry, mode);
        else
            m_geometry = ShadowVolume::GatherGeometry(made, mode, count, chunks, materials, noUpload);
        return made.GetGeometry() ? 1 : 0;
    }

    void ShadowVolumeGenerator::Rebuild(uint32_t count, GeometryChunk* const* chunks, Material* const* materials,
                                        bool noUpload, bool alternate)
    {
        if (m_geometry)
            m_geometry->Release();
        m_geometry = nullptr;
        // With no shadows the geometry stays null, and the next CreateShadow gathers it from the
        // chunks it is given.
        if (alternate || m_shadows.empty())
            return;
        // The cast relies on CreateShadow putting nothing but ShadowVolume objects into m_shadows.
        auto* first = static_cast<ShadowVolume*>(m_shadows.front().get());
        m_geometry = ShadowVolume::GatherGeometry(*first, ChooseMode(first->GetLight()), count, chunks, materials,
                                                  noUpload);
        // If gathering failed, m_geometry is null here and the other volumes lose their old
        // geometry too, so no volume keeps an outdated shape.
        for (size_t i = 1; i < m_shadows.size(); ++i)
        {
            auto* volume = static_cast<ShadowVolume*>(m_shadows[i].get());
            volume->SetGeometry(m_geometry, ChooseMode(volume->GetLight()));
        }
    }

    void ShadowVolumeGenerator::SetGeometry(ShadowVolumeGeom* geometry, bool alternate)
    {
        // Taken before the release below, so passing in the geometry already held cannot drop its
        // count to zero in between.
        if (geometry)
            geometry->AddRef();
        if (m_geometry)
            m_geometry->Release();
        m_geometry = geometry;
        if (alternate)
            return;
        for (const std::unique_ptr<Shadow>& shadow : m_shadows)
        {
            auto* volume = static_cast<ShadowVolume*>(shadow.get());
            volume->SetGeometry(geometry, ChooseMode(volume->GetLight()));
        }
    }

    ShadowVolumeGeom* ShadowVolumeGenerator::BuildGeometry(uint32_t count, GeometryChunk* const* chunks,
                                                           Material* const* materials, float floorHeight,
                                                           bool noUpload)
    {
        // Gathering does not use the light, so null will do, and mode 0 skips the render data that
        // this short-lived volume has no use for.
        ShadowVolume scratch(nullptr, m_kernel, floorHeight);
        ShadowVolumeGeom* geometry = ShadowVolume::GatherGeometry(scratch, 0, count, chunks, materials, noUpload);
        // The scratch volume's reference goes with it; the caller keeps the other.
        return geometry;
    }

    bool ShadowVolumeGenerator::IsAnyVisible(const Camera& camera, const Sphere& sphere)
    {
        // Without a display the frame is 0, which Update takes as no recorded frame.
        const uint32_t frame = m_kernel && m_kernel->GetDisplay() ? m_kernel->GetDisplay()->GetFrameCounter() : 0;
        bool any = false;
        // IsVisible stands left of the || on purpose: it has to run for every volume to refresh
        // its extrusion length and frame. With the operands swapped, the first visible volume
        // would stop the rest from being tested.
        for (const std::unique_ptr<Shadow>& shadow : m_shadows)
            any = static_cast<ShadowVolume*>(shadow.get())->IsVisible(camera, sphere, frame) || any;
        return any;
    }

    void ShadowVolumeGenerator::SetFloorHeight(float height)
    {
        for (const std::unique_ptr<Shadow>& shadow : m_shadows)
            static_cast<ShadowVolume*>(shadow.get())->SetFloorHeight(height);
    }

    // ---- the caster ----

    ShadowCaster::ShadowCaster(float floorHeight, RenderKernel* kernel, Particle* owner, bool lightingEnabled,
                               bool noUpload, bool alternate)
        : m_owner(owner), m_floorHeight(floorHeight), m_lightingEnabled(lightingEnabled), m_noUpload(noUpload),
          m_alternate(alternate), m_generator(kernel)
    {
        if (alternate)
            Log::Print(CasterLog(), "Shadows: the alternate volume modes are not supported; the caster casts "
                                    "nothing\n");
        // Starts dirty so that the first Update applies lighting and builds the shadow lists.
        m_dirty = 1;
    }

    ShadowCaster::~ShadowCaster() { ReleaseChunks(); }

    void ShadowCaster::ReleaseChunks()
    {
        // Entries may be null, because SetChunks pads both arrays to the same count.
        for (GeometryChunk* chunk : m_chunks)
            if (chunk)
                chunk->Release();
        for (Material* material : m_materials)
            if (material)
                material->Release();
        m_chunks.clear();
        m_materials.clear();
    }

    void ShadowCaster::AddLight(Light* light)
    {
        LightTarget::AddLight(light);
        const int32_t kind = light ? light->kind : 0;
        // Kinds 1 to 3 get a shadow and record whether geometry was made; for other kinds the kind
        // itself is recorded, and 0 for a null light.
        if (kind >= 1 && kind <= 3)
            m_lastAddResult = m_generator.CreateShadow(light, GetChunkCount(), m_chunks.data(), m_materials.data(),
                                                       m_floorHeight, m_noUpload, m_alternate);
        else
            m_lastAddResult = kind;
    }

    void ShadowCaster::RemoveLight(Light* light)
    {
        if (!HasLight(light))
            return;
        LightTarget::RemoveLight(light);
        if (light && light->kind >= 1 && light->kind <= 3)
            m_generator.RemoveShadow(light);
    }

    void ShadowCaster::ClearLights()
    {
        // Goes through this class's RemoveLight, so each light's shadow is dropped along with it.
        while (!m_lights.IsEmpty())
            RemoveLight(*m_lights.Begin());
        SetDirty(true);
    }

    int ShadowCaster::Update(Display* display, ViewPort* viewport, const Matrix4& modelView, bool force)
    {
        // Read once and cleared only at the end, so lighting and shadows act on the same state.
        // Without lights no shadow rebuild is asked for, even when forced.
        const bool dirty = IsDirty();
        if (m_lightingEnabled && (dirty || force))
            ApplyLighting(display, viewport, modelView, GetChunkCount(), m_chunks.data(), m_materials.data());
        const bool rebuild = !m_lights.IsEmpty() && (dirty || force);
        const int result = UpdateShadows(display, viewport, modelView, rebuild);
        m_dirty = 0;
        return result;
    }

    void ShadowCaster::SetChunks(uint32_t count, GeometryChunk* const* chunks, Material* const* materials)
    {
        // The arrays are copied and the new references taken before ReleaseChunks runs, so a chunk
        // present in both the old and new sets survives the change. A null array counts as count
        // null entries.
        std::vector<GeometryChunk*> newChunks(chunks, chunks + (chunks ? count : 0));
        std::vector<Material*> newMaterials(count, nullptr);
        for (uint32_t i = 0; materials && i < count; ++i)
            newMaterials[i] = materials[i];
        newChunks.resize(count, nullptr);
        for (GeometryChunk* chunk : newChunks)
            if (chunk)
                chunk->AddRef();
        for (Material* material : newMaterials)
            if (material)
                material->AddRef();
        ReleaseChunks();
        m_chunks = std::move(newChunks);
        m_materials = std::move(newMaterials);
    }

    void ShadowCaster::SetChunksAndRebuild(uint32_t count, GeometryChunk* const* chunks, Material* const* materials)
    {
        SetChunks(count, chunks, materials);
        // SetChunks alone leaves the volumes on their old geometry; this step gathers a new one
        // from the chunks just stored.
        m_generator.Rebuild(GetChunkCount(), m_chunks.data(), m_materials.data(), m_noUpload, m_alternate);
    }

    Sphere ShadowCaster::OwnerSphere() const
    {
        if (!m_owner)
            return Sphere();
        const Sphere& local = m_owner->GetBoundingSphere(true);
        // Only the centre is exchanged for the world one. Both radii carry over unchanged, the
        // horizontal one set separately because the constructor takes a single radius.
        Sphere world(m_owner->GetWorldCentre(), local.m_radius);
        world.m_horizontalRadius = local.m_horizontalRadius;
        return world;
    }

    int ShadowCaster::UpdateShadows(Display* display, ViewPort* viewport, const Matrix4& modelView, bool rebuild)
    {
        if (m_chunks.empty())
            return 0;
        m_generator.UpdateShadows(display, viewport, OwnerSphere(), modelView, GetChunkCount(), m_chunks.data(),
                                  m_materials.data(), rebuild);
        return 1;
    }

    void ShadowCaster::UpdateShadowsForLight(Light* light, Display* display, ViewPort* viewport,
                                             const Matrix4& modelView)
    {
        m_generator.UpdateShadowsForLight(light, display, viewport, OwnerSphere(), modelView);
    }

    ShadowCaster* ShadowCaster::Clone(Particle* newOwner) const
    {
        // The null kernel and the flags are provisional, as CopyTo replaces them. Lights are not
        // copied, so the clone has no shadows until lights are added to it.
        auto* copy = new ShadowCaster(m_floorHeight, nullptr, newOwner, true, false, false);
        CopyTo(*copy);
        return copy;
    }

    void ShadowCaster::CopyTo(ShadowCaster& other) const
    {
        // An owner the target already has is kept, which is how Clone's newOwner survives.
        if (!other.m_owner)
            other.m_owner = m_owner;
        other.SetChunks(GetChunkCount(), m_chunks.data(), m_materials.data());
        other.m_generator.SetKernel(m_generator.GetKernel());
        // Shares this caster's geometry by reference instead of gathering it again from the
        // chunks.
        other.m_generator.SetGeometry(m_generator.GetGeometry(), false);
        other.m_floorHeight = m_floorHeight;
        other.m_lightingEnabled = m_lightingEnabled;
        other.m_noUpload = m_noUpload;
        other.m_alternate = m_alternate;
    }

    void ShadowCaster::SetFloorHeight(float height)
    {
        // Kept for volumes made by later AddLight calls; the generator passes the height to those
        // that already exist.
        m_floorHeight = height;
        m_generator.SetFloorHeight(height);
    }
}
