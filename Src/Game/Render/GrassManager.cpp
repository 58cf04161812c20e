/*
 * Scatters grass blades over the triangles of a mesh and hands them to the scene as patches.
 * AddGrass runs Place, which reads the definition once, then loads either a text scene or a binary
 * geometry file; both end in PlaceBlades, which builds one patch per triangle list and widens the
 * circle around the whole field. The definition has to come first, because it supplies the
 * material, the blade pictures and the limits that PlaceBlades uses. Update later only advances
 * the clock of the grass material. Failures are logged and also kept in a list.
 */
#include "Game/Render/GrassManager.h"

#include "Game/Level/ApplicationServices.h"
#include "Game/Level/Level.h"
#include "Game/Objects/ConfigKeys.h"
#include "Game/Objects/MeshObject.h"
#include "Game/Render/GrassMaterial.h"
#include "Game/Render/GrassWind.h"
#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/KernelStandard/Config/ConfigParser.h"
#include "Qov/KernelStandard/Files/File.h"
#include "Qov/KernelStandard/Run/Log.h"
#include "Qov/KernelStandard/Threads/Clock.h"
#include "Qov/RenderSystem/MaterialManager.h"
#include "Qov/RenderSystem/RenderKernel.h"

#include <algorithm>
#include <cstdarg>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace Trellan {

namespace {

Qov::LogSource* GrassManagerLog()
{
    static Qov::LogSource* const source = Qov::Log::GetSource("Grass");
    return source;
}

// Gives each manager its own number, which ReadDefinition puts into the material name.
std::atomic<uint32_t> g_grassManagerCount{0};
std::atomic<bool> g_fixedGrassSeed{false};
std::atomic<uint32_t> g_grassSeed{0};

// Divides a 32-bit random number down to a fraction from 0 to just under 1.
constexpr double kGrassTwoTo32 = 4294967296.0;
// A block header is the tag, a word that must be 0, and the vertex count, four bytes each.
constexpr size_t kGrassBlockHeader = 12;
// Bytes per vertex. The loader uses the three position floats at offset 0 and the float at offset
// 20, and steps over the rest.
constexpr size_t kGrassBlockVertex = 28;

Qov::RenderKernel* GrassKernelOf(Level* level)
{
    if (level && level->application)
        if (Qov::RenderKernel* kernel = level->application->GetRenderKernel())
            return kernel;
    return MeshObject::GetRenderKernel();
}

// An empty node counts as absent, so callers need only one null test, and a chain of lookups stops
// at the first gap.
const Qov::ConfigNode* GrassChild(const Qov::ConfigNode& node, const char* name, int n = 0)
{
    const Qov::ConfigNode* child = node.FindNthChild(Qov::PooledString(name).Handle(), n);
    return child && !child->IsEmpty() ? child : nullptr;
}

bool IsFiniteCorner(const Qov::Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// A point of the source placed by the scene object: turned, then moved.
Qov::Vector3 PlaceGrassPoint(const Qov::Vector3& p, const Qov::Vector3& position, const Qov::Quaternion& orientation)
{
    return orientation.Rotate(p) + position;
}

// The numbers of an integer or float array as indices; a number that is no index becomes -1.
std::vector<int64_t> ReadGrassIndices(const Qov::ConfigNode& value)
{
    std::vector<int64_t> out;
    const int count = value.GetArrayCount();
    if (value.GetKind() == Qov::ConfigValueKind::IntArray)
        out.assign(value.GetIntData(), value.GetIntData() + count);
    else if (value.GetKind() == Qov::ConfigValueKind::FloatArray)
        for (int i = 0; i < count; ++i) {
            // The upper bound is 2 to the power 31, and a fraction is cut off, so 3.7 becomes 3. A
            // bad number is kept as -1 instead of being dropped, because dropping it would shift
            // all later index triples; the range check then rejects its face.
            const float f = value.GetFloatData()[i];
            out.push_back(std::isfinite(f) && f >= 0.0f && f < 2147483648.0f ? int64_t(f) : -1);
        }
    else if (value.GetKind() == Qov::ConfigValueKind::Int)
        out.push_back(value.ToInt());
    return out;
}

bool HasGrassExtension(const char* name, const char* extension)
{
    // The name must be longer than the extension, so that the index of the dot exists. For
    // "field.scenetxt" the lengths are 14 and 8, and the dot is looked for at 5.
    const size_t n = std::strlen(name), e = std::strlen(extension);
    return n > e && name[n - e - 1] == '.' && strcasecmp(name + n - e, extension) == 0;
}

} // namespace

GrassManager::GrassManager(Level* owner) : GrassManager(owner, GrassKernelOf(owner)) {}

GrassManager::GrassManager(Level* owner, Qov::RenderKernel* renderKernel)
    : Modifier(Qov::PooledString("GrassManager"), 0.5f), instance(g_grassManagerCount++), level(owner),
      kernel(renderKernel)
{
    // The fixed seed is read only here, so SetFixedSeed has no effect on managers that already
    // exist.
    random.Seed(g_fixedGrassSeed ? g_grassSeed.load() : Qov::GetMilliseconds() + 10);
    if (kernel)
        AttachToKernel(kernel);
}

GrassManager::~GrassManager()
{
    // Gives back the reference obtained from GetMaterial in ReadDefinition.
    if (material)
        material->Release();
}

int GrassManager::Update(float dt)
{
    // The material may be of another kind; then there is no clock to drive and the update does
    // nothing.
    auto* grass = grassMaterial ? dynamic_cast<GrassMaterial*>(material) : nullptr;
    if (!grass)
        return Qov::kModifierOk;
    // A requested reset is taken once, before the time step is added. With a start of -1 and a
    // step of 0.02 the clock stands at -0.98 after this update, provided the wind is on.
    if (grass->clockReset) {
        grass->clockReset = 0;
        grass->clock = grass->gustStart;
    }
    if (g_grassWind)
        grass->clock += dt;
    return Qov::kModifierOk;
}

void GrassManager::SetFixedSeed(bool on, uint32_t seed)
{
    // The seed is stored before the flag, so a thread that sees the flag on also sees the new
    // seed.
    g_grassSeed = seed;
    g_fixedGrassSeed = on;
}

bool GrassManager::AddGrass(const char* database, const char* source, const char* definition,
                            const Qov::Vector3& position, const Qov::Quaternion& orientation)
{
    const bool placed = Place(database, source, definition, position, orientation);
    // Failures are recorded too, so the list has one entry per call, in call order.
    results.push_back(placed);
    return placed;
}

bool GrassManager::Place(const char* database, const char* source, const char* definition,
                         const Qov::Vector3& position, const Qov::Quaternion& orientation)
{
    if (!database || !source || !definition)
        return false;
    // Only the first definition of the level counts, read or not.
    if (!definitionRead && !ReadDefinition(database, definition))
        return false;
    // Any other extension is taken as the binary block format.
    if (!HasGrassExtension(source, "scenetxt"))
        return LoadGeometryFile(database, source, position, orientation);
    Qov::ConfigParser parser;
    if (parser.LoadFromSubst(database, source) != Qov::ConfigParser::kLoaded || !parser.GetRoot()) {
        const char* why = parser.GetErrorText();
        Report("%s:%s: grass scene not read%s%s", database, source, *why ? ": " : "", why);
        return false;
    }
    const Qov::ConfigNarrowingSource file(std::string(database) + ":" + source);
    const Qov::ConfigNode* scenes = GrassChild(*parser.GetRoot(), "Scenes");
    const Qov::ConfigNode* scene = scenes ? GrassChild(*scenes, "Scene") : nullptr;
    // Cleared per source and collected over all its meshes, so that many bad faces give one report
    // instead of one each.
    skippedFaces = false;
    // A file without a scene counts as read; it just places nothing.
    const bool read = !scene || CollectSceneNodes(*scene, source, position, orientation, 0);
    if (skippedFaces)
        Report("%s:%s: grass faces with indices out of range skipped", database, source);
    return read;
}

void GrassManager::Report(const char* format, ...)
{
    char line[512];
    va_list args;
    // Longer text is cut to 511 characters. The finished line is logged through "%s", so a percent
    // sign in a file name is not taken as a format.
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    Qov::Log::Print(GrassManagerLog(), "%s", line);
    problems.emplace_back(line);
}

bool GrassManager::ReadDefinition(const char* database, const char* name)
{
    // Set before anything can fail, so a bad definition is not parsed and reported again for every
    // further source.
    definitionRead = 1;
    Qov::ConfigParser parser;
    if (parser.LoadFromSubst(database, name) != Qov::ConfigParser::kLoaded || !parser.GetRoot()) {
        const char* why = parser.GetErrorText();
        Report("%s:%s: grass definition not read%s%s", database, name, *why ? ": " : "", why);
        return false;
    }
    const Qov::ConfigNarrowingSource file(std::string(database) + ":" + name);
    const Qov::ConfigNode& root = *parser.GetRoot();
    Qov::PooledString kind, texture;
    if (!ReadString(root, "Material", kind) || kind.IsEmpty() || !ReadString(root, "Texture", texture) ||
        texture.IsEmpty()) {
        Report("%s:%s: a grass definition needs \"Material\" and \"Texture\"", database, name);
        return false;
    }
    char decorated[256];
    // Instance 3 with the kind "Blade" asks for "grass00000003_Blade", which keeps the materials
    // of two managers apart by name.
    std::snprintf(decorated, sizeof decorated, "grass%08x_%s", instance, kind.Text());
    materialName = decorated;
    Qov::MaterialManager* materials = kernel ? kernel->GetMaterialManager() : nullptr;
    Qov::Material* found = nullptr;
    if (!materials || materials->GetMaterial(found, decorated) != Qov::kMaterialOk || !found) {
        // A material can come back along with an error status; its reference must still be given
        // up.
        if (found)
            found->Release();
        Report("%s:%s: no material \"%s\"", database, name, decorated);
        return false;
    }
    // Stored before the texture is tried, so that the destructor releases it even when this method
    // fails further down.
    material = found;
    // Names from definitions stay inside the data folder.
    const std::string path = std::string("Models/") + texture.Text();
    if (!Level::IsSafeDataName(texture.Text()) ||
        material->SetTextureByName(Qov::Material::kDiffuseChannel,
                                   Qov::FindResourceDatabase(Qov::PooledString(database)), path.c_str(),
                                   1) != Qov::Material::kTextureDone) {
        Report("%s:%s: texture \"%s\" not found", database, name, path.c_str());
        return false;
    }
    ReadSettings(root, name);
    return true;
}

void GrassManager::ReadSettings(const Qov::ConfigNode& root, const char* name)
{
    // Gathered apart from the member, so that a list without a single usable entry leaves the
    // present rectangles in place.
    std::vector<GrassTextureRect> read;
    if (const Qov::ConfigNode* offsets = GrassChild(root, "TextureOffsets")) {
        int skipped = 0;
        for (int i = 0; i < offsets->CountAllChildren(); ++i) {
            float v[4] = {0, 0, 0, 0};
            const Qov::ConfigNode* entry = offsets->GetChild(i);
            // A picture needs four finite numbers and a width above 0 (the blade's height divides by it).
            if (!entry || ReadFloats(*entry, v, 4) != 4 || !(v[2] > 0.0f) || !std::isfinite(v[0]) ||
                !std::isfinite(v[1]) || !std::isfinite(v[2]) || !std::isfinite(v[3])) {
                ++skipped;
                continue;
            }
            // The last number is the size factor; 1 holds unless "Size" gives another.
            read.push_back(GrassTextureRect{v[0], v[1], v[2], v[3], 1.0f});
        }
        if (skipped)
            Report("%s: %d \"TextureOffsets\" entries skipped (four numbers, width above 0)",
                            name, skipped);
    }
    if (!read.empty())
        rectangles = std::move(read);
    if (const Qov::ConfigNode* sizes = GrassChild(root, "Size")) {
        // Sizes are matched by position to the rectangles in use, so this must run after the list
        // was replaced. Skipped entries take no size: if the second of three was skipped, the
        // second size goes to the third. Missing or non-finite sizes leave the factor as it was.
        std::vector<float> values(rectangles.size());
        const int n = ReadFloats(*sizes, values.data(), int(values.size()));
        for (int i = 0; i < n; ++i)
            if (std::isfinite(values[size_t(i)]))
                rectangles[size_t(i)].size = values[size_t(i)];
    }
    // This start value is not applied by itself; without the key rotateLimit keeps its former
    // value. An entry of 45 degrees is stored as about 0.785 radians.
    float degrees = 20.0f;
    if (ReadFloat(root, "RotateLimit", degrees) && std::isfinite(degrees))
        rotateLimit = degrees * float(M_PI) / 180.0f;
    ReadInt(root, "MaxGrassPerChunk", maxGrassPerChunk);
    // Only the upper limit is enforced here; PlaceBlades turns a negative count into 0.
    if (maxGrassPerChunk > kMaxBladesPerPatch) {
        Report("%s: \"MaxGrassPerChunk\" %d lowered to %d (16-bit indices of a patch)", name,
                        maxGrassPerChunk, kMaxBladesPerPatch);
        maxGrassPerChunk = kMaxBladesPerPatch;
    }
    ReadInt(root, "MaxGrassPerPolygon", maxGrassPerPolygon);
    // Serves as scratch for the settings below as well; each use is guarded by a successful read,
    // so a leftover number is not applied.
    float value = density;
    if (ReadFloat(root, "GrassDensity", value) && std::isfinite(value))
        density = value;
    if (const Qov::ConfigNode* point = GrassChild(root, "ViewPoint")) {
        float v[2] = {viewPoint[0], viewPoint[1]};
        if (ReadFloats(*point, v, 2) == 2 && std::isfinite(v[0]) && std::isfinite(v[1])) {
            viewPoint[0] = v[0];
            viewPoint[1] = v[1];
        }
    }
    // The wind and alpha settings exist only on this kind of material. For another kind the flag
    // stays unset, and Update and PlaceBlades leave the material alone.
    auto* grass = dynamic_cast<GrassMaterial*>(material);
    if (!grass)
        return;
    grassMaterial = 1;
    if (ReadFloat(root, "GustFrequency", value))
        grass->SetGustFrequency(value);
    if (ReadFloat(root, "GustWavelength", value))
        grass->SetGustWavelength(value);
    if (ReadFloat(root, "WindFrequency", value))
        grass->SetWindFrequency(value);
    if (ReadFloat(root, "WindWavelength", value))
        grass->SetWindWavelength(value);
    if (const Qov::ConfigNode* strength = GrassChild(root, "WindStrength")) {
        float v[2] = {grass->windStrength[0], grass->windStrength[1]};
        // The pair is applied only when both numbers were read.
        if (ReadFloats(*strength, v, 2) == 2)
            grass->SetWindStrength(v[0], v[1]);
    }
    if (ReadFloat(root, "GustMultiplier", value) && std::isfinite(value))
        grass->SetGustMultiplier(value);
    if (ReadFloat(root, "AlphaMaskRef", value) && std::isfinite(value))
        grass->SetAlphaMaskRef(value);
}

bool GrassManager::CollectSceneNodes(const Qov::ConfigNode& node, const char* name, const Qov::Vector3& position,
                                     const Qov::Quaternion& orientation, int depth)
{
    // Deeper than any scene a tool writes: a file nested past it is refused rather than run off the stack.
    if (depth > 64) {
        // The refusal goes up through all levels and ends the walk, but patches from meshes
        // already visited remain.
        Report("%s: grass scene nested deeper than 64 nodes", name);
        return false;
    }
    static const Qov::PooledString geometry("Geometry");
    // Children are taken by number until the first missing or empty one. A geometry node is
    // searched for further nodes as well.
    for (int i = 0;; ++i) {
        const Qov::ConfigNode* child = GrassChild(node, "Node", i);
        if (!child)
            return true;
        if (child->GetKind() == Qov::ConfigValueKind::String && child->ToString() == geometry)
            CollectMeshTriangles(*child, name, position, orientation);
        if (!CollectSceneNodes(*child, name, position, orientation, depth + 1))
            return false;
    }
}

void GrassManager::CollectMeshTriangles(const Qov::ConfigNode& geometry, const char*,
                                        const Qov::Vector3& position, const Qov::Quaternion& orientation)
{
    const Qov::ConfigNode* mesh = GrassChild(geometry, "Mesh");
    const Qov::ConfigNode* soup = mesh ? GrassChild(*mesh, "Soup") : nullptr;
    const Qov::ConfigNode* vertices = soup ? GrassChild(*soup, "Vertices") : nullptr;
    const Qov::ConfigNode* faces = soup ? GrassChild(*soup, "Faces") : nullptr;
    const Qov::ConfigNode* points = vertices ? GrassChild(*vertices, "Position") : nullptr;
    const Qov::ConfigNode* colours = vertices ? GrassChild(*vertices, "Diffuse") : nullptr;
    const Qov::ConfigNode* facePoints = faces ? GrassChild(*faces, "Position") : nullptr;
    const Qov::ConfigNode* faceColours = faces ? GrassChild(*faces, "Diffuse") : nullptr;
    // A mesh without colours bears no grass.
    if (!points || !colours || !facePoints || !faceColours)
        return;
    int32_t faceCount = 0;
    ReadInt(*faces, "NumFaces", faceCount);
    const std::vector<int64_t> pointIndices = ReadGrassIndices(*facePoints);
    const std::vector<int64_t> colourIndices = ReadGrassIndices(*faceColours);
    const int64_t pointCount = points->CountAllChildren(), colourCount = colours->CountAllChildren();
    // The declared face count is trusted only as far as both index lists reach. With 10 declared,
    // 27 point indices and 30 colour indices, 9 faces are used and the shortfall is reported as
    // skipped.
    int64_t usable = std::max<int64_t>(faceCount, 0);
    usable = std::min<int64_t>({usable, int64_t(pointIndices.size() / 3), int64_t(colourIndices.size() / 3)});
    bool skipped = usable < faceCount;
    std::vector<GrassTriangle> kept;
    for (int64_t k = 0; k < usable; ++k) {
        GrassTriangle t;
        // Two separate verdicts: an invalid face is reported, while one whose colours bear no
        // grass is dropped silently.
        bool bears = true, valid = true;
        for (int j = 0; j < 3 && valid; ++j) {
            const int64_t p = pointIndices[size_t(3 * k + j)], c = colourIndices[size_t(3 * k + j)];
            if (p < 0 || p >= pointCount || c < 0 || c >= colourCount) {
                valid = false;
                break;
            }
            float rgb[4] = {0, 0, 0, 1};
            float xyz[3] = {0, 0, 0};
            // Three numbers are enough for a colour; the fourth is read but not used.
            if (ReadFloats(*colours->GetChild(int(c)), rgb, 4) < 3 || ReadFloats(*points->GetChild(int(p)), xyz, 3) < 3) {
                valid = false;
                break;
            }
            // Every corner has to pass, so one pure white or pure black corner keeps the whole
            // face bare. The test is negated as a whole so that a NaN also counts as bare.
            if (!(rgb[0] < 0.998f && rgb[1] >= 0.01f && rgb[2] < 0.998f))
                bears = false;
            t.corners[j] = PlaceGrassPoint(Qov::Vector3(xyz[0], xyz[1], xyz[2]), position, orientation);
            // Less blue means taller grass: blue 0 gives weight 1, blue 0.75 gives 0.25.
            t.weights[j] = 1.0f - rgb[2];
        }
        if (!valid) {
            skipped = true;
            continue;
        }
        if (bears)
            kept.push_back(t);
    }
    skippedFaces = skippedFaces || skipped;
    // Each mesh makes at most one patch. The result is ignored on purpose of the return type: a
    // mesh that yields no blades does not fail the scene.
    PlaceBlades(kept);
}

bool GrassManager::LoadGeometryFile(const char* database, const char* name, const Qov::Vector3& position,
                                    const Qov::Quaternion& orientation)
{
    // The whole file first: every block is checked against the bytes there are.
    std::vector<uint8_t> bytes;
    try {
        Qov::File file;
        if (file.OpenIn(database, name, Qov::kFileReadDetect | Qov::kFileOpenExisting) != Qov::kFileOk) {
            Report("%s:%s: grass geometry not found", database, name);
            return false;
        }
        const int size = file.Size();
        // A negative size becomes an empty buffer, which the header check below turns into a
        // failure.
        bytes.resize(size_t(std::max(size, 0)));
        if (size > 0 && file.Read(bytes.data(), size, 1) != size) {
            Report("%s:%s: grass geometry not read", database, name);
            return false;
        }
    } catch (...) {
        Report("%s:%s: grass geometry not read", database, name);
        return false;
    }
    // Puts the bytes together lowest first, so the result does not depend on the byte order of the
    // machine or on alignment.
    auto word = [&](size_t at) {
        return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
               uint32_t(bytes[at + 3]) << 24;
    };
    auto number = [&](size_t at) {
        const uint32_t w = word(at);
        float f;
        std::memcpy(&f, &w, sizeof f);
        return f;
    };
    if (bytes.size() < kGrassBlockHeader) {
        Report("%s:%s: no grass geometry block", database, name);
        return false;
    }
    size_t at = 0;
    // Blocks follow one another without gaps, and each makes its own patch. When a later block is
    // bad the method returns false, but the patches of the earlier ones stay.
    while (at + kGrassBlockHeader <= bytes.size()) {
        if (std::memcmp(&bytes[at], "GEOM", 4) != 0 || word(at + 4) != 0) {
            Report("%s:%s: block at byte %zu is not a \"GEOM\" block", database, name, at);
            return false;
        }
        // Held in 64 bits, because the largest count times 28 bytes would overflow 32 bits and
        // slip past the length check.
        const uint64_t count = word(at + 8);
        const uint64_t left = bytes.size() - at - kGrassBlockHeader;
        if (count * kGrassBlockVertex > left) {
            Report("%s:%s: block at byte %zu holds %llu vertices, the file ends before", database,
                            name, at, static_cast<unsigned long long>(count));
            return false;
        }
        const size_t first = at + kGrassBlockHeader;
        // Whole triangles only: 8 vertices give 2 triangles, while the next block still starts 8 x
        // 28 = 224 bytes further on.
        std::vector<GrassTriangle> triangles(size_t(count / 3));
        for (size_t t = 0; t < triangles.size(); ++t)
            for (int j = 0; j < 3; ++j) {
                const size_t v = first + (3 * t + size_t(j)) * kGrassBlockVertex;
                triangles[t].corners[j] =
                    PlaceGrassPoint(Qov::Vector3(number(v), number(v + 4), number(v + 8)), position, orientation);
                triangles[t].weights[j] = 1.0f - number(v + 20);
            }
        PlaceBlades(triangles);
        // The whole block, also the vertices of a last incomplete triangle.
        at = first + size_t(count) * kGrassBlockVertex;
    }
    // Here 1 to 11 bytes are left over, too few for another header.
    if (at != bytes.size()) {
        Report("%s:%s: the file ends inside a block header", database, name);
        return false;
    }
    return true;
}

bool GrassManager::PlaceBlades(std::vector<GrassTriangle>& triangles)
{
    lastBlades.clear();
    lastBlades.reserve(128);
    // The blade budget is for the whole list and is used up in list order, so triangles late in a
    // long list may stay bare.
    const int32_t budget = std::clamp(maxGrassPerChunk, 0, kMaxBladesPerPatch);
    const float perPolygon = float(std::max(maxGrassPerPolygon, 0));
    const double rectangleCount = double(rectangles.size());
    int32_t total = 0;
    // The limits start inside out, so that the first blade end sets both of them.
    float low[2] = {3.4028235e38f, 3.4028235e38f}, high[2] = {-3.4028235e38f, -3.4028235e38f};
    for (GrassTriangle& t : triangles) {
        if (total >= budget)
            break;
        if (t.processed)
            continue;
        const Qov::Vector3& c0 = t.corners[0];
        const Qov::Vector3& c1 = t.corners[1];
        const Qov::Vector3& c2 = t.corners[2];
        if (!IsFiniteCorner(c0) || !IsFiniteCorner(c1) || !IsFiniteCorner(c2) || !std::isfinite(t.weights[0]) ||
            !std::isfinite(t.weights[1]) || !std::isfinite(t.weights[2])) {
            // Marked as done without blades; a single NaN corner would otherwise spoil the centre
            // and the circle of the whole patch.
            t.processed = 1;
            continue;
        }
        // The cross product of two edges is twice as long as the triangle's area. Legs of 3 and 4
        // give 12, so the area is 6, and a density of 2.5 asks for 15 blades before the limit per
        // polygon applies.
        const Qov::Vector3 a = c2 - c1, b = c1 - c0;
        const Qov::Vector3 cross(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
        float wanted = std::sqrt(cross.Dot(cross)) * 0.5f * density;
        // Clamped while still a float: a huge or odd area never reaches the integer conversion.
        wanted = std::isnan(wanted) ? 0.0f : std::clamp(wanted, 0.0f, perPolygon);
        // The fraction is cut off, so a triangle that asks for 0.9 of a blade gets none.
        int32_t n = int32_t(wanted);
        n = std::min(n, budget - total);
        total += n;
        for (int32_t k = 0; k < n; ++k) {
            // Four numbers are drawn per blade in a fixed order. With a fixed seed, any change to
            // the count or order of the draws moves every later blade.
            const uint32_t r1 = random.Next(), r2 = random.Next(), r3 = random.Next(), r4 = random.Next();
            const int32_t i = std::min(int32_t(double(r1) * rectangleCount / kGrassTwoTo32), int32_t(rectangles.size()) - 1);
            const float u = float(double(r2) / kGrassTwoTo32);
            // The second weight is taken from what the first leaves, so the three add up to 1 and
            // the point lies in the triangle. For u = 0.25 and a half-way draw, v and w are both
            // 0.375.
            const float v = float(double(r3) * (1.0 - u) / kGrassTwoTo32);
            const float w = 1.0f - u - v;
            const Qov::Vector3 p(u * c0.x + v * c1.x + w * c2.x, u * c0.y + v * c1.y + w * c2.y,
                                 u * c0.z + v * c1.z + w * c2.z);
            // Weights from 0 to 1 give a scale from 0.66 to 0.99.
            const float scale = 0.66f + 0.33f * (u * t.weights[0] + v * t.weights[1] + w * t.weights[2]);
            // Turns the blade across the line from the view point, then adds a random turn between
            // minus and plus rotateLimit. A blade straight ahead in +y has a base angle of 0 and
            // runs along x.
            const float angle = -std::atan2(p.x - viewPoint[0], p.y - viewPoint[1]) - rotateLimit +
                                2.0f * rotateLimit * float(double(r4) / kGrassTwoTo32);
            // Half the blade's width: scale 0.8 and size 1 put the ends 0.4 to either side of the
            // point.
            const float g = scale * rectangles[size_t(i)].size * 0.5f;
            const Qov::Quaternion turn = Qov::Quaternion::FromEuler(0.0f, 0.0f, angle);
            GrassBlade blade;
            blade.left = p + turn.Rotate(Qov::Vector3(-g, 0.0f, 0.0f));
            blade.right = p + turn.Rotate(Qov::Vector3(g, 0.0f, 0.0f));
            blade.rectangle = i;
            blade.scale = scale;
            for (const Qov::Vector3& e : {blade.left, blade.right}) {
                low[0] = std::min(low[0], e.x);
                low[1] = std::min(low[1], e.y);
                high[0] = std::max(high[0], e.x);
                high[1] = std::max(high[1], e.y);
            }
            lastBlades.push_back(blade);
        }
        t.processed = 1;
    }
    if (lastBlades.empty())
        return false;
    Qov::Vector3 sum(0.0f, 0.0f, 0.0f);
    for (const GrassBlade& blade : lastBlades)
        sum = sum + blade.left + blade.right;
    const float parts = 2.0f * float(lastBlades.size());
    // The patch is centred on the mean of all blade ends, not on the middle of their extent, which
    // the field circle uses.
    const Qov::Vector3 centre(sum.x / parts, sum.y / parts, sum.z / parts);
    auto* patch = new GrassObject();
    if (!patch->Build(kernel, materialName.c_str(), centre, lastBlades, rectangles, random)) {
        patch->Release();
        return false;
    }
    if (level)
        level->AttachToScene(Level::kCommon, patch);
    // Gives up the reference held since creation, after the scene had its chance to attach the
    // patch. The manager keeps only the blade count and the centre.
    patch->Release();
    patches.push_back(PatchRecord{uint32_t(lastBlades.size()), centre});
    // The circle goes round the blades' x and y extent: 6 by 8 gives a radius of 5.
    const float cx = (low[0] + high[0]) * 0.5f, cy = (low[1] + high[1]) * 0.5f;
    MergeFieldCircle(cx, cy, std::hypot(high[0] - cx, high[1] - cy));
    if (auto* grass = grassMaterial ? dynamic_cast<GrassMaterial*>(material) : nullptr) {
        grass->SetFieldCircle(field[0], field[1], field[2]);
        // Update starts the clock from this value at the next clock reset.
        grass->gustStart = -1.0f;
    }
    return true;
}

void GrassManager::MergeFieldCircle(float x, float y, float radius)
{
    // A radius that is not above 0 means no field yet, so the first patch is taken over as it is.
    if (!(field[2] > 0.0f)) {
        field[0] = x;
        field[1] = y;
        field[2] = radius;
        return;
    }
    const float dx = x - field[0], dy = y - field[1];
    const float d2 = dx * dx + dy * dy;
    const float delta = radius - field[2];
    // True when one circle lies within the other, tested on squares to spare the root. The larger
    // one wins; on equal circles the new one is taken.
    if (d2 <= delta * delta) {
        if (delta >= 0.0f) {
            field[0] = x;
            field[1] = y;
            field[2] = radius;
        }
        return;
    }
    const float d = std::sqrt(d2);
    // The smallest circle round both. Radius 2 at x = 0 and radius 4 at x = 10 give f = 12 / 20 =
    // 0.6, so the centre moves to 6 and the radius becomes 8, spanning -2 to 14. The distance
    // cannot be 0 here, since the test above has caught that case.
    const float f = (d + delta) / (2.0f * d);
    field[0] += dx * f;
    field[1] += dy * f;
    field[2] = (d + radius + field[2]) / 2.0f;
}

} // namespace Trellan
