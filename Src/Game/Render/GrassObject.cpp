/*
 * Turns a list of blades into one chunk of world-space quads and queues it for drawing. Build has
 * to succeed first: it takes the material, fills and uploads the chunk, and notes in sway whether
 * the material's vertices carry a sway attribute. The box and sphere are worked out later from the
 * written vertices, and IsInView tests that box. Render picks the matrix according to sway and
 * queues an item; Draw then hands the chunk to the material with the matrix stored in the item.
 */
#include "Game/Render/GrassObject.h"

#include "Game/Level/ApplicationServices.h"
#include "Game/Render/GrassMaterial.h"
#include "Qov/KernelStandard/Math/RandomGenerator.h"
#include "Qov/Render3DCore/Camera.h"
#include "Qov/Render3DCore/ViewPort.h"
#include "Qov/RenderSystem/Display.h"
#include "Qov/RenderSystem/GeometryChunk.h"
#include "Qov/RenderSystem/GeometryChunkSingleStream.h"
#include "Qov/RenderSystem/Material.h"
#include "Qov/RenderSystem/MaterialManager.h"
#include "Qov/RenderSystem/RenderKernel.h"
#include "Qov/RenderSystem/VertexType.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Trellan {

namespace {

// A component without data is skipped, so Build can write all four attributes without asking which
// ones the material's layout has.
void PutGrassValues(Qov::ComponentAccess access, uint32_t index, const float* values, size_t count)
{
    if (access.data)
        std::memcpy(access.data + size_t(index) * access.stride, values, count * sizeof(float));
}

Qov::Vector3 GrassCross(const Qov::Vector3& a, const Qov::Vector3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// A zero-length vector comes back unchanged instead of being divided by zero.
Qov::Vector3 GrassNormalised(const Qov::Vector3& v)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return length > 0.0f ? Qov::Vector3(v.x / length, v.y / length, v.z / length) : v;
}

} // namespace

GrassObject::~GrassObject()
{
    if (chunk)
        chunk->Release();
    if (material)
        material->Release();
}

// Meant for one call per object: the material and chunk pointers are overwritten without releasing
// earlier ones. After a failure the destructor releases whatever was already stored.
bool GrassObject::Build(Qov::RenderKernel* kernel, const char* materialName, const Qov::Vector3& centre,
                        const std::vector<GrassBlade>& blades, const std::vector<GrassTextureRect>& rectangles,
                        Qov::RandomGenerator& random)
{
    SetPosition(centre);
    Qov::MaterialManager* manager = kernel ? kernel->GetMaterialManager() : nullptr;
    Qov::Material* found = nullptr;
    if (!manager || manager->GetMaterial(found, materialName) != 0 || !found) {
        if (found)
            found->Release();
        return false;
    }
    material = found;
    // Four vertices a blade must stay within the 16-bit indices.
    const size_t n = blades.size();
    // 16383 blades give 65532 vertices, so the highest index is 65531. At least one rectangle is
    // needed because entry 0 is the fallback in the loop below.
    if (n == 0 || n > 16383 || rectangles.empty())
        return false;
    Qov::ChunkCreateInfo request;
    request.bufferMode = 1;
    request.memoryIndices = 0;
    chunk = material->CreateChunk(uint32_t(4 * n), uint32_t(2 * n), uint32_t(6 * n), uint32_t(2 * n), 0, &request);
    if (!chunk)
        return false;
    Qov::ComponentAccess positions = chunk->GetComponentForWrite(Qov::kVcPosition);
    Qov::ComponentAccess normals = chunk->GetComponentForWrite(Qov::kVcNormal);
    Qov::ComponentAccess texels = chunk->GetComponentForWrite(Qov::kVcTexCoord0);
    // This attribute holds the sway weight and the phase. When the layout lacks it, sway is
    // cleared and Render switches to the camera's view matrix.
    Qov::ComponentAccess swayAttribute = chunk->GetComponentForWrite(Qov::kVcGeneric0 + 1);
    if (!swayAttribute.data)
        sway = 0;
    uint16_t* indices = chunk->GetIndicesForWrite();
    float* faces = chunk->GetFaceCount() >= 2 * n ? chunk->GetFaceNormals() : nullptr;
    for (size_t k = 0; k < n; ++k) {
        const GrassBlade& blade = blades[k];
        // A negative rectangle number becomes a huge size_t, so it falls back to entry 0 just like
        // one past the end.
        const GrassTextureRect& r = rectangles[size_t(blade.rectangle) < rectangles.size() ? blade.rectangle : 0];
        // The picture's aspect ratio times its world width and the blade's scale: width 0.25,
        // height 0.5, size 0.8 and scale 1.5 give 2 * 0.8 * 1.5 = 2.4. The quad's width comes from
        // left and right alone.
        const float h = r.height / r.width * r.size * blade.scale;
        const Qov::Vector3 top(0.0f, 0.0f, h);
        const Qov::Vector3& L = blade.left;
        const Qov::Vector3& R = blade.right;
        const Qov::Vector3 corners[4] = {L, R, R + top, L + top};
        // With left (0,0,0), right (1,0,0) and top (0,0,1) this is (0,0,-1) x (-1,0,0) = (0,1,0).
        const Qov::Vector3 normal = GrassNormalised(GrassCross(R - (R + top), L - R));
        // Maps the generator's 32-bit range onto -pi to pi: 0 gives -pi, 2147483648 gives 0. It is
        // drawn once per blade, so all four corners share it.
        const float phase = float(-M_PI + 2.0 * M_PI * double(random.Next()) / 4294967296.0);
        const float uv[4][2] = {{r.u, r.v + r.height}, {r.u + r.width, r.v + r.height}, {r.u + r.width, r.v}, {r.u, r.v}};
        // The lower corners weigh 0 and so stay rooted; the upper ones carry the blade's scale.
        const float weights[4] = {0.0f, 0.0f, blade.scale, blade.scale};
        const float nxyz[3] = {normal.x, normal.y, normal.z};
        for (uint32_t j = 0; j < 4; ++j) {
            const uint32_t v = uint32_t(4 * k) + j;
            const float xyz[3] = {corners[j].x, corners[j].y, corners[j].z};
            const float attribute[2] = {weights[j], phase};
            PutGrassValues(positions, v, xyz, 3);
            PutGrassValues(texels, v, uv[j], 2);
            PutGrassValues(swayAttribute, v, attribute, 2);
            PutGrassValues(normals, v, nxyz, 3);
        }
        if (faces)
            for (size_t f = 2 * k; f < 2 * k + 2; ++f)
                std::memcpy(faces + 3 * f, nxyz, sizeof nxyz);
        if (indices) {
            // Blade 2 starts at vertex 8 and gets the triangles 8, 9, 10 and 10, 11, 8.
            const uint16_t b = uint16_t(4 * k);
            const uint16_t quad[6] = {b, uint16_t(b + 1), uint16_t(b + 2), uint16_t(b + 2), uint16_t(b + 3), b};
            std::memcpy(indices + 6 * k, quad, sizeof quad);
        }
    }
    chunk->MarkChanged(true);
    chunk->MarkIndicesChanged(true);
    // The box is read from the vertices, so bounds worked out before they were written no longer
    // hold.
    InvalidateBounds();
    Qov::Display* display = kernel->GetDisplay();
    Qov::GeometryChunkSingleStream* single = chunk->AsSingleStream();
    return display && single && single->Upload(*display);
}

void GrassObject::RecalculateBoundingSphere()
{
    m_flags &= static_cast<uint8_t>(~kSphereStale);
    Qov::ComponentAccess positions = chunk ? chunk->GetComponent(Qov::kVcPosition) : Qov::ComponentAccess{};
    const uint32_t count = positions.data ? chunk->GetVertexCount() : 0;
    const Qov::Vector3 position = GetPosition();
    // Without vertices the box shrinks to the node's position and both radii become 0.
    boxMin = boxMax = position;
    for (uint32_t i = 0; i < count; ++i) {
        float p[3];
        std::memcpy(p, positions.data + size_t(i) * positions.stride, sizeof p);
        const Qov::Vector3 v(p[0], p[1], p[2]);
        // The first vertex replaces that start value; otherwise the box would always stretch to
        // include the node's position.
        if (i == 0)
            boxMin = boxMax = v;
        boxMin = Qov::Vector3(std::min(boxMin.x, v.x), std::min(boxMin.y, v.y), std::min(boxMin.z, v.z));
        boxMax = Qov::Vector3(std::max(boxMax.x, v.x), std::max(boxMax.y, v.y), std::max(boxMax.z, v.z));
    }
    const Qov::Vector3 middle((boxMin.x + boxMax.x) * 0.5f, (boxMin.y + boxMax.y) * 0.5f,
                              (boxMin.z + boxMax.z) * 0.5f);
    const Qov::Vector3 extent = boxMax - boxMin;
    // Half the box diagonal: an extent of (4, 3, 12) gives 6.5, and 2.5 for the horizontal radius.
    m_sphere.m_radius = 0.5f * std::sqrt(extent.x * extent.x + extent.y * extent.y + extent.z * extent.z);
    m_sphere.m_horizontalRadius = 0.5f * std::sqrt(extent.x * extent.x + extent.y * extent.y);
    StoreSphereCentre(position + GetOrientationQuaternion().Rotate(middle - position));
}

bool GrassObject::IsInView(Qov::ViewPort* viewport)
{
    Qov::Camera* camera = viewport ? viewport->GetCamera() : nullptr;
    if (!camera)
        return false;
    // Must come before the box is read, which may still be stale.
    RefreshBounds();
    const Qov::Plane* planes = camera->GetPlanes();
    for (int i = 0; i < 6; ++i) {
        const Qov::Vector3& n = planes[i].m_normal;
        // The box corner furthest along the plane's normal. If even that one lies below the
        // plane's distance, the whole box is outside: normal (1,0,0), distance 5 and a box from x
        // 1 to 4 give 4 < 5. A box outside the frustum but not wholly behind one single plane
        // still passes.
        const Qov::Vector3 far(n.x >= 0.0f ? boxMax.x : boxMin.x, n.y >= 0.0f ? boxMax.y : boxMin.y,
                               n.z >= 0.0f ? boxMax.z : boxMin.z);
        if (n.Dot(far) < planes[i].m_distance)
            return false;
    }
    return true;
}

void GrassObject::Render(Qov::ViewPort* viewport, const Qov::Matrix4& matrix)
{
    if (!material || !chunk || !viewport)
        return;
    // Grass is not reflected in the water.
    if (s_application && s_application->IsReflectionPass())
        return;
    // The name may have produced another kind of material; the cast then gives null and the step
    // is skipped.
    if (auto* grass = dynamic_cast<GrassMaterial*>(material))
        grass->TouchTexture();
    Qov::RenderItem item;
    // Without the grass program the world-space vertices are drawn with the camera's view alone.
    item.world = sway ? matrix : viewport->GetViewMatrix();
    item.element = this;
    viewport->AddItem(item);
}

void GrassObject::Draw(Qov::Display* display, Qov::Layer* layer, const Qov::RenderItem& item)
{
    if (material && chunk)
        material->Submit(display, layer, chunk, nullptr, item.world);
}

} // namespace Trellan
