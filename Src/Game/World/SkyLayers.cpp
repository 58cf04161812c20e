/*
 * Builds and draws the sky's mesh domes and scrolling cloud planes, and passes the time of day on
 * to the haze's scale. Load makes a layer's parts from its configuration block; a box or plane
 * that fails is logged and left out, and the rest of the layer still loads. Render only requests
 * textures and queues an item, and the later Draw call hands the geometry to its material with the
 * queued matrix and an empty light list. Cloud movement gathers in Update and reaches the screen
 * when Draw next rewrites the vertices. The source path set by SetSkySource prefixes every log
 * line, so it has to be set before the layers load.
 */
#include "Game/World/SkyLayers.h"

#include "Game/Level/ApplicationServices.h"
#include "Game/Level/Level.h"
#include "Game/Objects/ConfigKeys.h"
#include "Game/Objects/MeshObject.h"
#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/KernelStandard/Config/ConfigNode.h"
#include "Qov/KernelStandard/Run/Log.h"
#include "Qov/Render3DCore/ViewPort.h"
#include "Qov/Render3DExtension/HazeMaterials.h"
#include "Qov/Render3DFoundation/IndexedMeshInstance.h"
#include "Qov/Render3DFoundation/IndexedMeshResource.h"
#include "Qov/RenderSystem/Display.h"
#include "Qov/RenderSystem/GeometryChunk.h"
#include "Qov/RenderSystem/MaterialManager.h"
#include "Qov/RenderSystem/RenderKernel.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace Trellan {

namespace {

std::string s_source;

// Falls back to the kernel that mesh objects use when there is no application or it has no kernel.
Qov::RenderKernel* SkyKernel()
{
    ApplicationServices* application = Sky::GetApplication();
    Qov::RenderKernel* kernel = application ? application->GetRenderKernel() : nullptr;
    return kernel ? kernel : MeshObject::GetRenderKernel();
}

Qov::ResourceDatabase* SkyDatabase()
{
    ApplicationServices* application = Sky::GetApplication();
    return Qov::FindResourceDatabase(Qov::PooledString(application ? application->GetDatabaseName() : "Data"));
}

// A layer block is a block: a value where one belongs is a broken file.
bool IsBlock(const Qov::ConfigNode& node)
{
    // An empty block has no children either, so only its kind tells it from a plain value.
    return node.HasChildren() || node.GetKind() == Qov::ConfigValueKind::None;
}

// Unit positions and texture coordinates of a plane: the outer square, then the inner one.
struct PlaneCorner {
    float x, y, u, v;
};
// Half the inner square's side as a share of the outer one's, about 0.1. Texture coordinates
// follow 0.5 + 0.5 * position, so the inner corners lie at 0.45 and 0.55 and the texture runs
// undistorted across the border quads.
constexpr float kInner = 1.0f - 0.9f;
constexpr PlaneCorner kPlaneCorners[SkyPlane::kVertexCount] = {
    {-1.0f, -1.0f, 0.0f, 0.0f},
    {-1.0f, 1.0f, 0.0f, 1.0f},
    {1.0f, 1.0f, 1.0f, 1.0f},
    {1.0f, -1.0f, 1.0f, 0.0f},
    {-kInner, -kInner, 0.5f - 0.5f * kInner, 0.5f - 0.5f * kInner},
    {-kInner, kInner, 0.5f - 0.5f * kInner, 0.5f + 0.5f * kInner},
    {kInner, kInner, 0.5f + 0.5f * kInner, 0.5f + 0.5f * kInner},
    {kInner, -kInner, 0.5f + 0.5f * kInner, 0.5f - 0.5f * kInner},
};
// Four border quads, then the inner quad.
constexpr uint16_t kPlaneIndices[SkyPlane::kTriangleCount * 3] = {0, 1, 5, 5, 4, 0, 1, 2, 6, 6, 5, 1, 2, 3, 7, 7, 6, 2,
                                                                   3, 0, 4, 4, 7, 3, 4, 5, 6, 6, 7, 4};

// A number that must be finite; the default stays otherwise.
void ReadFinite(const Qov::ConfigNode& node, const char* key, float& out)
{
    float value = out;
    if (ReadFloat(node, key, value) && std::isfinite(value))
        out = value;
}

// Calls `each` with every child of the block named `key`, in order, and its position among them.
template <class Each>
void ForEachNamed(const Qov::ConfigNode& node, const char* key, Each each)
{
    const Qov::PooledString name(key);
    // Counts only the children of this name, including those that later fail to load. A cloud
    // plane's material is named after this number, so a failed plane does not renumber the ones
    // behind it.
    int index = 0;
    for (const Qov::ConfigNode* child : node.Children())
        if (child->GetName() == name.Handle())
            each(*child, index++);
}

} // namespace

// A null path clears the prefix; a std::string must not be assigned from null.
void SetSkySource(const char* path) { s_source = path ? path : ""; }

// The message is cut at 511 characters; the source prefix is printed separately and does not count
// towards them.
void SkyLog(const char* format, ...)
{
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    // The finished text goes through "%s", so a percent sign in a mesh or texture name is not read
    // as a format again.
    Qov::Log::Print(Qov::Log::GetSource("Sky"), "%s%s%s\n", s_source.c_str(), s_source.empty() ? "" : ": ", text);
}

const Qov::LightList& SkyNoLights()
{
    static const Qov::LightList none;
    return none;
}

// ---- boxes

SkyBox::~SkyBox() { DropInstance(); }

// Lets go of the instance before the resource it was made from.
void SkyBox::DropInstance()
{
    if (m_instance)
    {
        RemoveChild(m_instance);
        m_instance->Release();
        m_instance = nullptr;
    }
    Qov::ReleaseResourceUse(m_resource);
    m_resource = nullptr;
}

// On failure the box holds no instance but may still hold the resource; the next Load or the
// destructor gives that back.
bool SkyBox::Load(const Qov::ConfigNode& node)
{
    // Dropping first lets Load be repeated, and a failed reload leaves the box without a mesh
    // instead of showing the old one.
    DropInstance();
    if (node.IsEmpty())
        return false;
    Qov::PooledString mesh;
    if (!ReadString(node, "Mesh", mesh) || mesh.IsNull() || mesh.IsEmpty())
        return false;
    // Checked before the name is appended to "Models/", so that a name leading out of the folder
    // never reaches the database.
    if (!Level::IsSafeDataName(mesh.Text()))
    {
        SkyLog("the mesh \"%s\" leaves the data folder", mesh.Text());
        return false;
    }
    Qov::ResourceDatabase* database = SkyDatabase();
    Qov::RenderKernel* kernel = SkyKernel();
    if (!database || !kernel)
        return false;
    // The database keeps the resource; the instance holds a reference and a lock of its own.
    m_resource = database->Get((std::string("Models/") + mesh.Text()).c_str());
    // The uncast pointer is already stored in m_resource, so a resource of the wrong type is still
    // released by DropInstance.
    auto* resource = dynamic_cast<Qov::IndexedMeshResource*>(m_resource);
    if (!resource)
        return false;
    resource->SetKernel(kernel);
    // Zero means success. The lock taken here spans only the creation of the instance.
    if (resource->Lock() != 0)
        return false;
    Qov::Particle* made = resource->CreateInstance();
    resource->Unlock();
    m_instance = dynamic_cast<Qov::IndexedMeshInstance*>(made);
    if (!m_instance)
    {
        // An instance of another type is not kept in m_instance, so its reference has to be given
        // back here.
        if (made)
            made->Release();
        return false;
    }
    // The sky shines by the viewport's ambient light alone.
    for (uint32_t i = 0; i < m_instance->GetChunkCount(); ++i)
        if (Qov::Material* material = m_instance->GetMaterial(i))
            material->GetDisplayMaterial().emissive = Qov::Colour{0.0f, 0.0f, 0.0f, 1.0f};
    // An instance that already hangs under another particle is detached before the box adopts it.
    if (Qov::Particle* parent = m_instance->GetParent())
        parent->RemoveChild(m_instance);
    AddChild(m_instance);
    InvalidateBounds();
    return true;
}

// Queues the box itself rather than its instance, so that SkyBox::Draw runs and can draw every
// chunk without lights.
void SkyBox::Render(Qov::ViewPort* viewport, const Qov::Matrix4& matrix)
{
    if (!m_instance || !viewport)
        return;
    for (uint32_t i = 0; i < m_instance->GetChunkCount(); ++i)
        if (Qov::Material* material = m_instance->GetMaterial(i))
            material->RequestTextures(0);
    Qov::RenderItem item;
    item.world = matrix;
    item.element = this;
    viewport->AddItem(item);
}

void SkyBox::Draw(Qov::Display* display, Qov::Layer* layer, const Qov::RenderItem& item)
{
    if (!display || !m_instance)
        return;
    // Meshes whose colours are lit on the processor take the sky's ambient light of this draw.
    m_instance->Update(display, dynamic_cast<Qov::ViewPort*>(layer), item.world, true);
    for (uint32_t i = 0; i < m_instance->GetChunkCount(); ++i)
    {
        Qov::GeometryChunk* chunk = m_instance->GetChunk(i);
        Qov::Material* material = m_instance->GetMaterial(i);
        if (chunk && material)
            material->DrawChunk(*display, layer, chunk, &SkyNoLights(), item.world);
    }
}

// ---- domes

SkyDome::~SkyDome() { DropBoxes(); }

void SkyDome::RecalculateBoundingSphere() { SurroundTheEye(m_sphere); }

// Boxes are reference counted, and the list holds the reference each was created with.
void SkyDome::DropBoxes()
{
    for (SkyBox* box : m_boxes)
        box->Release();
    m_boxes.clear();
}

// An empty node or a plain value is refused before the old boxes are dropped. A valid block
// succeeds even when no box loads, which leaves an empty dome.
bool SkyDome::Load(const Qov::ConfigNode& node)
{
    if (node.IsEmpty() || !IsBlock(node))
        return false;
    DropBoxes();
    ForEachNamed(node, "Box", [this, &node](const Qov::ConfigNode& child, int index) {
        auto* box = new SkyBox();
        if (box->Load(child))
            m_boxes.push_back(box);
        else
        {
            SkyLog("box %d of \"%s\" is left out: its mesh does not load", index + 1, node.GetNameText());
            box->Release();
        }
    });
    return true;
}

// The boxes are kept in the dome's own list and are not added as children, so their transforms are
// composed by hand here and hiding the dome hides them all.
void SkyDome::Render(Qov::ViewPort* viewport, const Qov::Matrix4& matrix)
{
    if (!IsVisible())
        return;
    for (SkyBox* box : m_boxes)
    {
        Qov::Matrix4 frame;
        box->ComposeTransform(frame, matrix);
        box->Render(viewport, frame);
    }
}

// ---- cloud planes

SkyPlane::~SkyPlane()
{
    if (m_geometry)
        m_geometry->Release();
    if (m_material)
        m_material->Release();
}

// Each plane gets a material name of its own, as index 2 gives "skyPlane2m.onetex", so planes can
// carry different textures.
void SkyPlane::MaterialName(int index, char* out, size_t size) { std::snprintf(out, size, "skyPlane%dm.onetex", index); }

// Works once per plane: after a success the material and geometry are set and a further call
// returns false.
bool SkyPlane::Load(const Qov::ConfigNode& node)
{
    if (m_material || m_geometry)
        return false;
    if (node.IsEmpty() || !IsBlock(node))
        return false;
    Qov::RenderKernel* kernel = SkyKernel();
    Qov::MaterialManager* manager = kernel ? kernel->GetMaterialManager() : nullptr;
    if (!manager)
        return false;
    char name[64];
    MaterialName(m_index, name, sizeof name);
    Qov::Material* material = nullptr;
    if (manager->GetMaterial(material, name) != 0 || !material)
    {
        // A material handed back along with an error code still carries a reference.
        if (material)
            material->Release();
        return false;
    }
    m_material = material;
    Qov::PooledString texture;
    // The texture's name stands under the key "Mesh". A plane without one, or with one that is
    // refused, still loads.
    ReadString(node, "Mesh", texture);
    if (!texture.IsNull() && !texture.IsEmpty())
    {
        if (Level::IsSafeDataName(texture.Text()))
            m_material->SetTextureByName(Qov::Material::kDiffuseChannel, SkyDatabase(),
                                         (std::string("Models/") + texture.Text()).c_str(), 0);
        else
            SkyLog("cloud plane %d: the texture \"%s\" leaves the data folder", m_index, texture.Text());
    }
    m_material->SetTwoSided(true);
    if (!BuildGeometry())
    {
        m_material->Release();
        m_material = nullptr;
        return false;
    }
    // These can be read after the geometry is built because Draw writes every vertex from them. A
    // missing or non-finite number leaves the field's default.
    ReadFinite(node, "Height", height);
    ReadFinite(node, "Radius", radius);
    ReadFinite(node, "Tiles", tiles);
    if (const Qov::ConfigNode* value = FindKey(node, "Velocity"))
    {
        float v[2] = {0.0f, 0.0f};
        // Both components must be present and finite, or the velocity keeps its default.
        if (ReadFloats(*value, v, 2) == 2 && std::isfinite(v[0]) && std::isfinite(v[1]))
            velocity = Qov::Vector2(v[0], v[1]);
    }
    ReadFinite(node, "StartTime", startTime);
    ReadFinite(node, "EndTime", endTime);
    ReadFinite(node, "FadeIn", fadeIn);
    ReadFinite(node, "FadeOut", fadeOut);
    // Without an "Alpha" key the inner corners get zero alpha, like the rim.
    m_alpha = 0.0f;
    ReadFinite(node, "Alpha", m_alpha);
    Qov::Display* display = kernel->GetDisplay();
    const Qov::Colour colour{1.0f, 1.0f, 1.0f, m_alpha};
    m_colour = display ? display->PackColour(colour) : 0;
    m_fade = FadeAt(m_clock, startTime, endTime, fadeIn, fadeOut);
    return true;
}

bool SkyPlane::BuildGeometry()
{
    Qov::ChunkCreateInfo info;
    info.valid = 1;
    info.flags = Qov::ChunkCreateInfo::kLitOnProcessor;
    Qov::GeometryChunk* made =
        m_material->CreateChunk(kVertexCount, kTriangleCount, kTriangleCount * 3, 0, 0, &info);
    // Draw writes the records as PackedVertexPCT, so a chunk with any other vertex layout is
    // refused.
    m_geometry = dynamic_cast<Qov::GeometryChunkNmlTemplate<Qov::PackedVertexPCT>*>(made);
    if (!m_geometry)
    {
        if (made)
            made->Release();
        return false;
    }
    uint16_t* indices = m_geometry->GetIndicesForWrite();
    // The indices never change, so they are written once; only the vertices are rewritten later.
    std::copy(kPlaneIndices, kPlaneIndices + kTriangleCount * 3, indices);
    m_geometry->MarkIndicesChanged(true);
    return true;
}

// Returns 0 to 1 for a clock in seconds, with the times and fades as shares of the cycle. Both
// ramps run from fadeIn before their time to fadeOut after it. With start 0.25, end 0.75 and both
// fades 0.05, the rise spans 0.20 to 0.30 and the fall 0.70 to 0.80, so a clock at 0.25 of the
// cycle gives 0.5 and one at 0.775 gives 0.25.
float SkyPlane::FadeAt(float clock, float startTime, float endTime, float fadeIn, float fadeOut)
{
    const float c = kCycleSeconds;
    // Seconds from a to the clock, walking forward round the cycle.
    auto since = [c](float from, float clockNow) {
        // fmod keeps the sign of its first operand, so a negative result is moved up one cycle:
        // from 0.9 to 0.1 of a cycle gives -0.8, which becomes 0.2. This lets a span run past the
        // end of the cycle.
        const float d = std::fmod(clockNow - from, c);
        return d < 0.0f ? d + c : d;
    };
    const float riseStart = (startTime - fadeIn) * c, riseEnd = (startTime + fadeOut) * c;
    const float fallStart = (endTime - fadeIn) * c, fallEnd = (endTime + fadeOut) * c;
    const float riseLength = riseEnd - riseStart, fallLength = fallEnd - fallStart;
    const float holdLength = since(riseEnd, fallStart);
    const float intoRise = since(riseStart, clock);
    // A rise of no length is skipped, which also avoids dividing by zero. Being tested first, the
    // rise wins wherever it overlaps the fall.
    if (riseLength > 0.0f && intoRise < riseLength)
        return intoRise / riseLength;
    const float intoHold = since(riseEnd, clock);
    if (intoHold <= holdLength)
        return 1.0f;
    const float intoFall = since(fallStart, clock);
    if (fallLength > 0.0f && intoFall < fallLength)
        return 1.0f - intoFall / fallLength;
    return 0.0f;
}

void SkyPlane::Update(float dt)
{
    m_clock += dt;
    // A loop, because one long step may cover several cycles.
    while (m_clock > kCycleSeconds)
        m_clock -= kCycleSeconds;
    m_fade = FadeAt(m_clock, startTime, endTime, fadeIn, fadeOut);
    // The scroll is added to the texture coordinates, so the velocity counts texture repeats per
    // second: 0.01 over 10 seconds shifts the clouds by a tenth of the texture.
    m_scroll.x += velocity.x * dt;
    m_scroll.y += velocity.y * dt;
}

void SkyPlane::Draw(Qov::Display& display, Qov::Layer* layer, const Qov::Matrix4& matrix)
{
    if (!m_material || !m_geometry)
        return;
    // White like the inner corners, so that towards the edge only the alpha changes and not the
    // tint.
    static const uint32_t rim = display.PackColour(Qov::Colour{1.0f, 1.0f, 1.0f, 0.0f});
    Qov::PackedVertexPCT* v = m_geometry->GetRecordsForWrite();
    for (int i = 0; i < kVertexCount; ++i)
    {
        const PlaneCorner& corner = kPlaneCorners[i];
        v[i].position[0] = radius * corner.x;
        v[i].position[1] = radius * corner.y;
        v[i].position[2] = height;
        v[i].uv[0] = tiles * corner.u + m_scroll.x;
        v[i].uv[1] = tiles * corner.v + m_scroll.y;
        // The first four corners are the outer square. With radius 1000 the alpha is whole out to
        // 100 along an axis, half at 550 and zero at 1000, so the plane has no visible edge.
        v[i].colour = i < 4 ? rim : m_colour;
    }
    // Tells the chunk that its records were rewritten, which has to happen before it is drawn.
    m_geometry->MarkChanged(true);
    m_material->DrawChunk(display, layer, m_geometry, &SkyNoLights(), matrix);
}

// ---- clouds

SkyClouds::~SkyClouds() { DropPlanes(); }

void SkyClouds::RecalculateBoundingSphere() { SurroundTheEye(m_sphere); }

// Planes are owned outright and deleted, unlike the reference-counted boxes of a dome.
void SkyClouds::DropPlanes()
{
    for (SkyPlane* plane : m_planes)
        delete plane;
    m_planes.clear();
}

bool SkyClouds::Load(const Qov::ConfigNode& node)
{
    if (node.IsEmpty() || !IsBlock(node))
        return false;
    DropPlanes();
    ForEachNamed(node, "Plane", [this](const Qov::ConfigNode& child, int index) {
        auto* plane = new SkyPlane(index);
        if (plane->Load(child))
            m_planes.push_back(plane);
        else
        {
            SkyLog("cloud plane %d is left out", index);
            delete plane;
        }
    });
    return true;
}

void SkyClouds::Update(float dt)
{
    for (SkyPlane* plane : m_planes)
        plane->Update(dt);
}

// One item stands for all planes, so they stay together in the queue and share one matrix.
void SkyClouds::Render(Qov::ViewPort* viewport, const Qov::Matrix4& matrix)
{
    if (!IsVisible() || !viewport)
        return;
    for (SkyPlane* plane : m_planes)
        if (plane->GetMaterial())
            plane->GetMaterial()->RequestTextures(0);
    Qov::RenderItem item;
    item.world = matrix;
    item.element = this;
    viewport->AddItem(item);
}

void SkyClouds::Draw(Qov::Display* display, Qov::Layer* layer, const Qov::RenderItem& item)
{
    if (!display)
        return;
    // The planes are drawn in the order of their blocks in the file, which decides how they blend
    // over one another.
    for (SkyPlane* plane : m_planes)
        plane->Draw(*display, layer, item.world);
}

// ---- haze

SkyHaze::SkyHaze()
{
    Qov::RenderKernel* kernel = SkyKernel();
    if (!kernel)
        return;
    // The cache belongs to the kernel and is found by name; the reference taken below keeps it
    // alive as long as this layer. Without a kernel or a cache of this type the layer does
    // nothing.
    m_cache = dynamic_cast<Qov::HazeChunkCache*>(kernel->FindCache(Qov::PooledString(Qov::HazeChunkCache::kName)));
    if (m_cache)
        m_cache->AddRef();
}

SkyHaze::~SkyHaze()
{
    if (m_cache)
        m_cache->Release();
}

void SkyHaze::SetDayTime(float time)
{
    // With no keys in the track the cache's current scale is left as it is.
    if (m_cache && !m_cache->scaleTrack.Keys().IsEmpty())
        m_cache->EvaluateScale(time);
}

} // namespace Trellan
