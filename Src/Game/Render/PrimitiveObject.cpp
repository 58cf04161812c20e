/*
 * Gives a scene node one material and one geometry chunk and takes them through lighting and
 * drawing. The order of setup matters: the material comes first, because it makes the chunk, and
 * each can be set only once. Render queues an item for the viewport; Draw then relights the chunk
 * if the lights changed and submits it through the material, while DrawPass draws the same chunk
 * directly on the display. The plane fills its chunk with a grid of vertices and 16-bit indices,
 * sized by the width and height stored beforehand.
 */
#include "Game/Render/PrimitiveObject.h"

#include "Qov/Render3DCore/Camera.h"
#include "Qov/Render3DCore/Light.h"
#include "Qov/Render3DCore/ViewPort.h"
#include "Qov/RenderSystem/Display.h"
#include "Qov/RenderSystem/GeometryChunk.h"
#include "Qov/RenderSystem/GeometryChunkSingleStream.h"
#include "Qov/RenderSystem/MaterialManager.h"
#include "Qov/RenderSystem/RenderKernel.h"
#include "Qov/RenderSystem/VertexType.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace Trellan {

// Each release matches a reference gained here: the chunk from the material's CreateChunk, the
// material from the manager's lookup or from AddRef in SetMaterial.
PrimitiveObject::~PrimitiveObject()
{
    if (chunk)
        chunk->Release();
    if (material)
        material->Release();
}

bool PrimitiveObject::SetColorMaterial(Qov::RenderKernel* renderKernel, const Qov::Colour& colour)
{
    if (material || !renderKernel)
        return false;
    Qov::Display* display = renderKernel->GetDisplay();
    Qov::MaterialManager* manager = renderKernel->GetMaterialManager();
    if (!display || !manager)
        return false;
    char name[64];
    // The name carries the packed colour in hex without padding, so equal colours ask the manager
    // for the same name: 0xFF00FF00 gives "POMN_Color_FF00FF00m.notex".
    std::snprintf(name, sizeof name, "POMN_Color_%X%s", display->PackColour(colour), "m.notex");
    Qov::Material* found = nullptr;
    if (manager->GetMaterial(found, name) != 0 || !found) {
        // A lookup can report failure and still hand back a material; its reference is dropped
        // here, and the object's own fields stay untouched.
        if (found)
            found->Release();
        return false;
    }
    Qov::DisplayMaterial& colours = found->GetDisplayMaterial();
    colours.ambient = colours.diffuse = colours.specular = colour;
    kernel = renderKernel;
    material = found;
    return true;
}

// Unlike the colour variant this accepts a null kernel; SetAlpha then leaves the vertex colours
// alone and changes only the node's alpha.
bool PrimitiveObject::SetMaterial(Qov::RenderKernel* renderKernel, Qov::Material* shared)
{
    if (material || !shared)
        return false;
    kernel = renderKernel;
    shared->AddRef();
    material = shared;
    return true;
}

uint32_t PrimitiveObject::GetTriangleCount() const { return chunk ? chunk->GetPrimitiveCount() : 0; }

// The object keeps ownership of the returned chunk, so callers must not release it. A second call
// gives null, not the existing chunk.
Qov::GeometryChunk* PrimitiveObject::CreateChunk(uint32_t vertexCount, uint32_t triangleCount, uint32_t indexCount,
                                                 bool vertexColours)
{
    if (chunk || !material)
        return nullptr;
    Qov::ChunkCreateInfo info;
    info.valid = 1;
    info.flags = vertexColours ? Qov::ChunkCreateInfo::kLitOnProcessor : 0;
    chunk = material->CreateChunk(vertexCount, triangleCount, indexCount, 0, 0, &info);
    return chunk;
}

void PrimitiveObject::FillLightList()
{
    // The list is rebuilt from the node's current lights at each use; without the clear, lights
    // would pile up from draw to draw.
    displayLights.Clear();
    for (Qov::Light* light : m_lights)
        displayLights.PushBack(light);
}

void PrimitiveObject::DrawPass(Qov::Display* display, Qov::ViewPort* viewport, const Qov::Matrix4& transform,
                               bool withLighting)
{
    if (!display || !chunk || chunk->GetPrimitiveCount() == 0)
        return;
    // Only a single-stream chunk can be drawn directly like this; any other kind is skipped
    // without an error.
    auto* single = chunk->AsSingleStream();
    if (!single)
        return;
    display->SetWorldMatrix(transform);
    if (withLighting && material) {
        const Qov::Matrix4 view =
            viewport && viewport->GetCamera() ? viewport->GetCamera()->BuildViewMatrix() : Qov::Matrix4();
        FillLightList();
        material->SetupLighting(*display, &view, chunk, nullptr, &displayLights, GetAlpha(), false);
    }
    single->Draw(*display);
}

bool PrimitiveObject::IsStale(const Qov::Display* display) const
{
    // A stamp of 41 against a frame counter of 42 is stale; so is any object when there is no
    // display.
    return !display || GetContextStamp() != display->GetFrameCounter();
}

Qov::Sphere PrimitiveObject::GetWorldSphere(bool refresh)
{
    // Without a refresh the answer is the centre and radii last stored, even if the node has moved
    // since.
    if (refresh)
        RefreshBounds();
    Qov::Sphere sphere(m_worldCentre, m_sphere.m_radius);
    sphere.m_horizontalRadius = m_sphere.m_horizontalRadius;
    return sphere;
}

void PrimitiveObject::Render(Qov::ViewPort* viewport, const Qov::Matrix4& matrix)
{
    if (!PrepareForRender(viewport))
        return;
    if (material)
        material->SetDrawValue(1.0f);
    Qov::RenderItem item;
    item.world = matrix;
    item.element = this;
    viewport->AddItem(item);
    m_worldTransform = matrix;
}

int PrimitiveObject::Update(Qov::Display* display, Qov::ViewPort* viewport, const Qov::Matrix4& modelView,
                            bool force)
{
    // The constructor sets the dirty flag, so the first Draw lights the chunk. Later calls return
    // 0 until the flag is set again or the caller forces the work; 1 is returned even when there
    // is no chunk to light.
    if (!m_dirty && !force)
        return 0;
    if (chunk)
        ApplyLighting(display, viewport, modelView, 1, &chunk, &material);
    m_dirty = 0;
    return 1;
}

void PrimitiveObject::Draw(Qov::Display* display, Qov::Layer* layer, const Qov::RenderItem& item)
{
    // Relighting has to precede the submit. The cast gives a null viewport when the layer is of
    // another kind, and Update passes that on to the lighting.
    Update(display, dynamic_cast<Qov::ViewPort*>(layer), item.world, false);
    if (!material || !chunk)
        return;
    FillLightList();
    material->Submit(display, layer, chunk, &displayLights, item.world);
}

uint32_t PrimitiveObject::SetAlpha(float alpha)
{
    if (chunk && kernel && kernel->GetDisplay()) {
        // Only the top byte is kept from the packed colour, so each vertex keeps its lower 24
        // bits: with an alpha byte of 0x80, 0xFF336699 becomes 0x80336699.
        const uint32_t packed = kernel->GetDisplay()->PackColour(Qov::Colour{0, 0, 0, alpha}) & 0xFF000000u;
        Qov::ComponentAccess colours = chunk->GetComponentForWrite(Qov::kVcColour);
        if (colours.data) {
            for (uint32_t i = 0; i < chunk->GetVertexCount(); ++i) {
                uint32_t value;
                std::memcpy(&value, colours.data + size_t(i) * colours.stride, 4);
                value = (value & 0x00FFFFFFu) | packed;
                std::memcpy(colours.data + size_t(i) * colours.stride, &value, 4);
            }
            chunk->MarkChanged(true);
        }
    }
    return Particle::SetAlpha(alpha);
}

void PrimitiveObject::RecalculateBoundingSphere()
{
    m_flags &= static_cast<uint8_t>(~kSphereStale);
    // The offset is turned about the node's origin before the position is added; the other order
    // would swing the centre around the world's origin. A plane's offset is zero, so its centre is
    // the node's position.
    const Qov::Vector3 centre = GetOrientationQuaternion().Rotate(GetCentreOffset()) + GetPosition();
    m_sphere.m_radius = GetRadius();
    m_sphere.m_horizontalRadius = GetSecondRadius();
    StoreSphereCentre(centre);
}

// ---- PrimitivePlane

float PrimitivePlane::GetRadius() const { return std::sqrt(width * width + height * height) / 2.0f; }

// The size is stored first because the geometry and the bounding radius are both computed from it:
// a 3 by 4 plane has radius 2.5. It stays stored even if the material step then fails.
bool PrimitivePlane::CreateColored(Qov::RenderKernel* renderKernel, const Qov::Colour& colour, float w, float h,
                                   uint32_t segmentsX, uint32_t segmentsY, bool vertexColours)
{
    width = w;
    height = h;
    InvalidateBounds();
    if (!SetColorMaterial(renderKernel, colour))
        return false;
    return BuildGeometry(renderKernel, segmentsX, segmentsY, vertexColours);
}

bool PrimitivePlane::CreateWithMaterial(Qov::RenderKernel* renderKernel, Qov::Material* shared, float w, float h,
                                        uint32_t segmentsX, uint32_t segmentsY, bool vertexColours)
{
    width = w;
    height = h;
    InvalidateBounds();
    if (!SetMaterial(renderKernel, shared))
        return false;
    return BuildGeometry(renderKernel, segmentsX, segmentsY, vertexColours);
}

// Expects vertices row by row, columns + 1 to a row, and room for 6 * columns * rows indices. In a
// 2 by 1 grid the second cell has a = 1 and gives (1, 4, 5) and (1, 5, 2). With rows running down
// in y, as BuildGeometry lays them, the triangles wind counter-clockwise seen from +z.
void BuildGridIndices(uint32_t columns, uint32_t rows, uint16_t* out)
{
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t c = 0; c < columns; ++c) {
            const uint32_t a = r * (columns + 1) + c;
            const uint16_t t[6] = {uint16_t(a), uint16_t(a + columns + 1), uint16_t(a + columns + 2),
                                   uint16_t(a), uint16_t(a + columns + 2), uint16_t(a + 1)};
            std::memcpy(out, t, sizeof t);
            out += 6;
        }
}

bool PrimitivePlane::BuildGeometry(Qov::RenderKernel* renderKernel, uint32_t sx, uint32_t sy, bool vertexColours)
{
    sx = sx ? sx : 1;
    sy = sy ? sy : 1;
    // 255 by 255 cells need 256 * 256 = 65536 vertices, whose last index 65535 still fits; 256 by
    // 255 cells need 65792 and are refused before any chunk is made.
    const uint64_t vertices = uint64_t(sx + 1) * (sy + 1);
    // 16-bit indices address the grid.
    if (vertices > 65536)
        return false;
    const uint32_t triangles = 2 * sx * sy;
    Qov::GeometryChunk* own = CreateChunk(uint32_t(vertices), triangles, 3 * triangles, vertexColours);
    if (!own)
        return false;
    Qov::Display* display = renderKernel ? renderKernel->GetDisplay() : nullptr;
    const uint32_t ambient =
        display && display->GetContext() ? display->GetContext()->packedAmbient : 0xFFFFFFFFu;
    Qov::ComponentAccess positions = own->GetComponentForWrite(Qov::kVcPosition);
    Qov::ComponentAccess normals = own->GetComponentForWrite(Qov::kVcNormal);
    Qov::ComponentAccess uvs = own->GetComponentForWrite(Qov::kVcTexCoord0);
    Qov::ComponentAccess colours = own->GetComponentForWrite(Qov::kVcColour);
    const float up[3] = {0.0f, 0.0f, 1.0f};
    uint32_t v = 0;
    for (uint32_t j = 0; j <= sy; ++j)
        for (uint32_t i = 0; i <= sx; ++i, ++v) {
            // Rows run from the top edge down and columns from left to right. A 4 by 2 plane
            // starts at (-2, 1) with texture coordinates (0, 0) and ends at (2, -1) with (1, 1). A
            // zero width or height gives coordinate 0 instead of a division by zero.
            const float y = height / 2.0f - float(j) * height / float(sy);
            const float x = -width / 2.0f + float(i) * width / float(sx);
            const float xyz[3] = {x, y, 0.0f};
            const float uv[2] = {width != 0.0f ? (x + width / 2.0f) / width : 0.0f,
                                 height != 0.0f ? (height / 2.0f - y) / height : 0.0f};
            // A component with null data is skipped, so the loop writes only what the chunk
            // offers.
            if (positions.data)
                std::memcpy(positions.data + size_t(v) * positions.stride, xyz, sizeof xyz);
            if (normals.data)
                std::memcpy(normals.data + size_t(v) * normals.stride, up, sizeof up);
            if (uvs.data)
                std::memcpy(uvs.data + size_t(v) * uvs.stride, uv, sizeof uv);
            if (vertexColours && colours.data)
                std::memcpy(colours.data + size_t(v) * colours.stride, &ambient, sizeof ambient);
        }
    if (uint16_t* indices = own->GetIndicesForWrite())
        BuildGridIndices(sx, sy, indices);
    if (own->GetFaceCount() != triangles)
        own->SetFaceCount(triangles);
    // The loop below writes three floats for each triangle, so the chunk needs a separate normal
    // per face before it runs.
    own->MakeFaceNormalsUnique();
    if (float* faces = own->GetFaceNormals())
        for (uint32_t t = 0; t < triangles; ++t)
            std::memcpy(faces + size_t(t) * 3, up, sizeof up);
    own->SetPrimitiveCount(triangles);
    own->MarkChanged(true);
    own->MarkIndicesChanged(true);
    // With a single stream and a display, the upload's result decides success; otherwise the
    // filled chunk is only left marked as changed and counts as built.
    if (auto* stream = own->AsSingleStream(); stream && display)
        return stream->Upload(*display);
    InvalidateBounds();
    return true;
}

} // namespace Trellan
