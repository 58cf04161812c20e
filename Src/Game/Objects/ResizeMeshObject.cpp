/*
 * Rebuilds a mesh at a wanted length along x, by repeating whole copies of it and cutting a last
 * piece, and shares the results between objects. ResizeTo runs Resize for the mesh and then for
 * the shadow mesh. Resize asks the cache first; on a miss it clones the prototype's chunks and
 * StretchChunks rebuilds them, one StretchOne call per chunk. One cache for the whole process
 * counts the uses of a key at a length and keeps a limited number of unused results. The length an
 * object records stands for one use, so a Lookup or Add must be matched by a Release.
 */
#include "Game/Objects/ResizeMeshObject.h"

#include "Game/Objects/ObjectPrototypeRegistry.h"
#include "Game/Objects/ShadowObject.h"
#include "Game/Objects/TrxObject.h"
#include "Game/Render/BatchChunk.h"
#include "Game/Render/BridgeChunks.h"
#include "Qov/KernelStandard/Run/Log.h"
#include "Qov/Render3DFoundation/IndexedMeshInstance.h"
#include "Qov/RenderSystem/GeometryChunk.h"
#include "Qov/RenderSystem/GeometryChunkSingleStream.h"
#include "Qov/RenderSystem/RenderKernel.h"
#include "Qov/RenderSystem/VertexType.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <string>

namespace Trellan {

namespace {

Qov::LogSource* ResizeLog()
{
    static Qov::LogSource* const source = Qov::Log::GetSource("Mesh");
    return source;
}

// Refusals are logged once per mesh and reason, as members of one type ask the same thing every frame.
void LogRefusalOnce(const std::string& what)
{
    // The set lasts as long as the process. The texts carry no length, so the same mesh refused
    // for the same reason at another length stays silent too.
    static std::set<std::string> logged;
    if (logged.insert(what).second)
        Qov::Log::Print(ResizeLog(), "%s\n", what.c_str());
}

// While set, this takes the place of RegistryPrototypeMesh as the source of prototype meshes; null
// goes back to the registry.
ResizeMeshObject::PrototypeMeshFinder s_finder = nullptr;

// One tolerance serves lengths, end planes, seam positions and texture coordinates. Two lengths
// this close share one cache entry.
constexpr float kTol = ResizedMeshCache::kLengthTolerance;

bool Matches(float a, float b) { return std::fabs(a - b) <= kTol; }

// ---- the cache's tables ----

using Table = std::vector<ResizedMeshCache::KeyEntries>;

// The result points into the table's vector, so it is good only until a key is added to or erased
// from that table.
ResizedMeshCache::KeyEntries* FindKey(Table& table, const Qov::PooledString& key)
{
    for (auto& k : table)
        if (k.key == key)
            return &k;
    return nullptr;
}

// A new key starts with an empty list; callers must push an entry at once, because eviction takes
// entry 0 of the first aging key without looking.
ResizedMeshCache::KeyEntries& KeyOf(Table& table, const Qov::PooledString& key)
{
    if (ResizedMeshCache::KeyEntries* found = FindKey(table, key))
        return *found;
    table.push_back({key, {}});
    return table.back();
}

// Index of the entry of the key at the length in the key's list, or -1.
int FindEntry(const ResizedMeshCache::KeyEntries* k, float length)
{
    if (!k)
        return -1;
    for (size_t i = 0; i < k->entries.size(); ++i)
        if (Matches(k->entries[i].length, length))
            return int(i);
    return -1;
}

// k must point into this table. A key that loses its last entry is erased with it, so k must not
// be used after the call.
void EraseEntry(Table& table, ResizedMeshCache::KeyEntries* k, int index)
{
    k->entries.erase(k->entries.begin() + index);
    if (k->entries.empty())
        table.erase(table.begin() + (k - table.data()));
}

// ---- the vertices of one chunk ----

struct VertexView {
    Qov::GeometryChunk* chunk;
    // Taken when the view is made. StretchOne copies what it needs into records before it changes
    // the chunk's counts, and does not read through this pointer afterwards.
    uint8_t* data;
    uint32_t stride;
    // Byte offsets inside one vertex record, negative when the chunk lacks the component. A caller
    // tests uv0, uv1 and weight before using them; chunks without a position do not get this far.
    int32_t position, uv0, uv1, weight;

    explicit VertexView(Qov::GeometryChunk* c)
        : chunk(c), data(c->GetVertexData()), stride(c->GetStride()), position(c->FindComponent(Qov::kVcPosition)),
          uv0(c->FindComponent(Qov::kVcTexCoord0)), uv1(c->FindComponent(Qov::kVcTexCoord0 + 1)),
          weight(c->FindComponent(Qov::kVcWeight1))
    {
    }
};

float ReadFloat(const uint8_t* record, int32_t offset, int index)
{
    // memcpy makes the read valid at whatever alignment the component has in the record.
    float v;
    std::memcpy(&v, record + offset + 4 * index, 4);
    return v;
}

void WriteFloat(uint8_t* record, int32_t offset, int index, float v) { std::memcpy(record + offset + 4 * index, &v, 4); }

// A vertex record being built: the bytes of one source record, then edits.
struct Record {
    // A record holds the full stride, so components this code does not know travel along
    // unchanged.
    std::vector<uint8_t> bytes;
};

float Get(const Record& r, int32_t offset, int index) { return ReadFloat(r.bytes.data(), offset, index); }
void Set(Record& r, int32_t offset, int index, float v) { WriteFloat(r.bytes.data(), offset, index, v); }

enum EndMark : uint8_t { kNoEnd = 0, kNearEnd = 1, kFarEnd = 2 };

// The rebuilt contents of one chunk before they are written back.
struct Rebuilt {
    std::vector<Record> vertices;
    std::vector<uint16_t> indices;
    std::vector<float> faces; // three per triangle, when the chunk keeps per-triangle records
};

bool UvMatches(const VertexView& view, const Record& a, const Record& b)
{
    // A set the chunk lacks is passed over, so records without texture coordinates count as
    // matching.
    for (int32_t set : {view.uv0, view.uv1}) {
        if (set < 0)
            continue;
        if (std::fabs(Get(a, set, 0) - Get(b, set, 0)) > kTol || std::fabs(Get(a, set, 1) - Get(b, set, 1)) > kTol)
            return false;
    }
    return true;
}

// Rebuilds one triangle-list chunk. False (chunk untouched) when the result would not fit 16-bit indices.
bool StretchOne(Qov::Display* display, bool shadow, Qov::GeometryChunk* chunk, float min, float max, float E, int32_t n,
                float r, float L)
{
    // Everything up to step 7 happens in local vectors. For a mesh from x 0 to 4 and L 10 the
    // caller passes E 4, n 2 and r 2: the copies fill 0 to 8 and the cut piece 8 to 10.
    VertexView view(chunk);
    const uint32_t vertexCount = chunk->GetVertexCount();
    // A primitive count of 0 is taken as not set, and the index count alone decides.
    const uint32_t triangleCount = std::min(chunk->GetIndexCount() / 3, chunk->GetPrimitiveCount() ? chunk->GetPrimitiveCount() : chunk->GetIndexCount() / 3);
    const uint16_t* indices = chunk->GetIndices();
    // Per-triangle records are carried along only when there is one for each triangle; otherwise
    // pushFace does nothing and the chunk's face data is not written.
    const bool hasFaces = chunk->GetFaceCount() >= triangleCount && triangleCount > 0 && chunk->GetFaceNormals();
    const float* faces = hasFaces ? chunk->GetFaceNormals() : nullptr;

    auto recordOf = [&](uint32_t v) {
        Record r;
        r.bytes.assign(view.data + size_t(v) * view.stride, view.data + size_t(v + 1) * view.stride);
        return r;
    };
    auto xOf = [&](const Record& rec) { return Get(rec, view.position, 0); };

    // 1-2: end marks, caps dropped.
    std::vector<uint8_t> mark(vertexCount, kNoEnd);
    // min and max span all chunks of the mesh, so a chunk that does not reach an end gets no marks
    // there.
    for (uint32_t v = 0; v < vertexCount; ++v) {
        const float x = ReadFloat(view.data + size_t(v) * view.stride, view.position, 0);
        if (std::fabs(max - x) < kTol)
            mark[v] = kFarEnd;
        else if (shadow && std::fabs(min - x) < kTol)
            mark[v] = kNearEnd;
    }
    std::vector<uint32_t> keptTriangles;
    std::vector<uint8_t> used(vertexCount, 0);
    for (uint32_t t = 0; t < triangleCount; ++t) {
        const uint16_t a = indices[3 * t], b = indices[3 * t + 1], c = indices[3 * t + 2];
        if (a >= vertexCount || b >= vertexCount || c >= vertexCount)
            continue; // a broken triangle is left out rather than read beyond the vertices
        // Three corners on the same end plane make a cap, which would stand as a wall inside the
        // mesh at each join. Near ends are marked for shadows only, so other meshes keep their cap
        // at min.
        if (mark[a] != kNoEnd && mark[a] == mark[b] && mark[b] == mark[c])
            continue;
        keptTriangles.push_back(t);
        used[a] = used[b] = used[c] = 1;
    }
    // 3: compact.
    std::vector<int32_t> compactIndex(vertexCount, -1);
    Rebuilt copy0;
    std::vector<uint8_t> compactMark;
    // Vertices that no kept triangle uses are left out and keep index -1. The corners looked up
    // below belong to kept triangles, so they never meet that -1.
    for (uint32_t v = 0; v < vertexCount; ++v)
        if (used[v]) {
            compactIndex[v] = int32_t(copy0.vertices.size());
            copy0.vertices.push_back(recordOf(v));
            compactMark.push_back(mark[v]);
        }
    std::vector<uint32_t> triangles; // compacted corners
    for (uint32_t t : keptTriangles)
        for (int k = 0; k < 3; ++k)
            triangles.push_back(uint32_t(compactIndex[indices[3 * t + k]]));
    const uint32_t V = uint32_t(copy0.vertices.size());

    // 4: seam pairs (only near-end marks on shadow meshes make any).
    std::vector<int32_t> partner(V, -1);
    if (n > 0) {
        for (uint32_t i = 0; i < V; ++i) {
            // Pairs are one to one: a vertex that already has a partner is passed over on both
            // sides. Either end may come first in the list, so the opposite mark is worked out for
            // each vertex.
            if (compactMark[i] == kNoEnd || partner[i] >= 0)
                continue;
            const uint8_t opposite = compactMark[i] == kFarEnd ? kNearEnd : kFarEnd;
            for (uint32_t j = i + 1; j < V; ++j) {
                if (compactMark[j] != opposite || partner[j] >= 0)
                    continue;
                const Record& a = copy0.vertices[i];
                const Record& b = copy0.vertices[j];
                if (std::fabs(Get(a, view.position, 1) - Get(b, view.position, 1)) > kTol ||
                    std::fabs(Get(a, view.position, 2) - Get(b, view.position, 2)) > kTol)
                    continue;
                const Record& nearV = compactMark[i] == kNearEnd ? a : b;
                const Record& farV = compactMark[i] == kNearEnd ? b : a;
                bool same = true;
                for (int32_t set : {view.uv0, view.uv1}) {
                    if (set < 0)
                        continue;
                    // The texture has to run on across the join: a near vertex at u 0 pairs with a
                    // far vertex at u 1 and the same v. A near vertex without such a partner is
                    // written anew in each copy.
                    if (std::fabs(Get(nearV, set, 1) - Get(farV, set, 1)) > kTol ||
                        std::fabs(Get(nearV, set, 0) + 1.0f - Get(farV, set, 0)) > kTol)
                        same = false;
                }
                if (!same)
                    continue;
                partner[i] = int32_t(j);
                partner[j] = int32_t(i);
                break;
            }
        }
    }

    Rebuilt out;
    auto pushFace = [&](uint32_t t) {
        if (faces)
            out.faces.insert(out.faces.end(), faces + 3 * t, faces + 3 * t + 3);
    };
    // 5: copies 0 .. n-1.
    if (n > 0) {
        // Copy 0 is the compacted source as it stands, which is why the map of the previous copy
        // starts as the identity.
        out.vertices = copy0.vertices;
        out.indices.assign(triangles.begin(), triangles.end());
        for (uint32_t t : keptTriangles)
            pushFace(t);
        std::vector<uint32_t> previous(V); // where each compacted vertex lies in the previous copy
        for (uint32_t v = 0; v < V; ++v)
            previous[v] = v;
        for (int32_t k = 1; k < n; ++k) {
            std::vector<uint32_t> current(V);
            for (uint32_t v = 0; v < V; ++v) {
                if (compactMark[v] == kNearEnd && partner[v] >= 0)
                    continue;
                Record rec = copy0.vertices[v];
                // Copy k moves by k mesh lengths and its u by k whole units. With E 4, a far
                // vertex at x 4 and u 1 in copy 0 is then exactly where its near partner from x 0
                // and u 0 would fall in copy 1, so one vertex can serve both.
                Set(rec, view.position, 0, xOf(rec) + float(k) * E);
                for (int32_t set : {view.uv0, view.uv1})
                    if (set >= 0)
                        Set(rec, set, 0, Get(rec, set, 0) + float(k));
                current[v] = uint32_t(out.vertices.size());
                out.vertices.push_back(std::move(rec));
            }
            // Paired near vertices take the far partner's index from the copy before. previous
            // must still describe copy k - 1 here, so it is replaced only at the end of the round.
            for (uint32_t v = 0; v < V; ++v)
                if (compactMark[v] == kNearEnd && partner[v] >= 0)
                    current[v] = previous[uint32_t(partner[v])];
            for (uint32_t corner : triangles)
                out.indices.push_back(uint16_t(current[corner]));
            for (uint32_t t : keptTriangles)
                pushFace(t);
            previous = std::move(current);
        }
    }
    // 6: the cut piece.
    if (r > kTol) {
        // The cut is in the source mesh's x, and shift moves the kept part behind the whole
        // copies. With min 0, E 4, n 2 and r 2, the cut is at 2 and the shift is 8. When L is
        // shorter than the mesh, n is 0 and this piece is the whole result.
        const float cut = min + r;
        const float shift = float(n) * E;
        const uint32_t first = uint32_t(out.vertices.size());
        // Source vertices enter the piece on demand and once each, so those that no kept triangle
        // uses are not written.
        std::vector<int32_t> placed(V, -1);
        auto place = [&](uint32_t v) {
            if (placed[v] < 0) {
                Record rec = copy0.vertices[v];
                Set(rec, view.position, 0, xOf(rec) + shift);
                placed[v] = int32_t(out.vertices.size());
                out.vertices.push_back(std::move(rec));
            }
            return uint32_t(placed[v]);
        };
        // A new vertex on the edge from the inner vertex to the outer one, at the cut.
        auto onEdge = [&](uint32_t inner, uint32_t outer) {
            const Record& in = copy0.vertices[inner];
            const Record& ou = copy0.vertices[outer];
            // With the inner corner at x 1, the outer at 4 and the cut at 2, t is 1/3. The callers
            // make sure the inner corner is more than 0.005 in front of the cut and the outer more
            // than 0.005 beyond it, so the divisor cannot be zero.
            const float t = (cut - xOf(in)) / (xOf(ou) - xOf(in));
            Record rec = ou;
            // x is set to the cut itself and not interpolated, so the rim lies in one plane.
            // Components other than position and texture coordinates keep the outer vertex's
            // values.
            Set(rec, view.position, 0, cut + shift);
            for (int i = 1; i < 3; ++i)
                Set(rec, view.position, i, Get(in, view.position, i) + t * (Get(ou, view.position, i) - Get(in, view.position, i)));
            for (int32_t set : {view.uv0, view.uv1})
                if (set >= 0)
                    for (int i = 0; i < 2; ++i)
                        Set(rec, set, i, Get(in, set, i) + t * (Get(ou, set, i) - Get(in, set, i)));
            // Triangles that share a cut edge ask for the same corner. Searching from the piece's
            // first vertex lets them share it, while the vertices of the whole copies are not
            // considered.
            for (uint32_t e = first; e < out.vertices.size(); ++e) {
                const Record& o = out.vertices[e];
                bool same = UvMatches(view, o, rec);
                for (int i = 0; i < 3 && same; ++i)
                    same = std::fabs(Get(o, view.position, i) - Get(rec, view.position, i)) <= kTol;
                if (same)
                    return e;
            }
            out.vertices.push_back(std::move(rec));
            return uint32_t(out.vertices.size() - 1);
        };
        // A vertex within 0.005 of the cut counts as on it, neither beyond nor in front. With the
        // cut at 2, a corner at 2.004 does not cause its triangle to be cut.
        auto beyond = [&](uint32_t v) { return xOf(copy0.vertices[v]) - 0.005f > cut; };
        auto inFront = [&](uint32_t v) { return xOf(copy0.vertices[v]) < cut - 0.005f; };
        auto emit = [&](uint32_t a, uint32_t b, uint32_t c, uint32_t t) {
            out.indices.push_back(uint16_t(a));
            out.indices.push_back(uint16_t(b));
            out.indices.push_back(uint16_t(c));
            pushFace(t);
        };
        for (size_t k = 0; k < keptTriangles.size(); ++k) {
            // The number of corners beyond the cut picks the case: none keeps the triangle whole,
            // one leaves a four-sided rest, two leave a smaller triangle, and three leave nothing.
            const uint32_t corner[3] = {triangles[3 * k], triangles[3 * k + 1], triangles[3 * k + 2]};
            int m = 0;
            for (uint32_t c : corner)
                m += beyond(c);
            const uint32_t t = keptTriangles[k];
            if (m == 0) {
                const uint32_t a = place(corner[0]), b = place(corner[1]), c = place(corner[2]);
                emit(a, b, c, t);
            } else if (m == 1) {
                int o = 0;
                while (!beyond(corner[o]))
                    ++o;
                const uint32_t ov = corner[o], bv = corner[(o + 1) % 3], cv = corner[(o + 2) % 3];
                if (!inFront(bv) || !inFront(cv))
                    continue;
                const uint32_t nb = onEdge(bv, ov), nc = onEdge(cv, ov);
                const uint32_t b = place(bv), c = place(cv);
                // The rest is the quad b, c, nc, nb, split between c and nb. Both halves keep the
                // source's winding, so they face the same way, and both carry the face record of
                // t.
                emit(c, nc, nb, t);
                emit(nb, b, c, t);
            } else if (m == 2) {
                int i = 0;
                while (beyond(corner[i]))
                    ++i;
                const uint32_t iv = corner[i], jv = corner[(i + 1) % 3], kv = corner[(i + 2) % 3];
                if (!inFront(iv))
                    continue;
                const uint32_t a = place(iv);
                const uint32_t nj = onEdge(iv, jv), nk = onEdge(iv, kv);
                // The corners stay in the order i, j, k, which keeps the winding.
                emit(a, nj, nk, t);
            }
        }
    }
    if (out.vertices.size() > 0x10000u)
        return false;

    // 7: written back.
    const uint32_t newVertices = uint32_t(out.vertices.size());
    const uint32_t newIndices = uint32_t(out.indices.size());
    // The counts are set before the arrays are asked for, as those must have room for the new
    // contents. A length of 0 ends here with an empty chunk.
    chunk->SetVertexCount(newVertices);
    chunk->SetIndexCount(newIndices);
    chunk->SetPrimitiveCount(newIndices / 3);
    if (faces)
        chunk->SetFaceCount(newIndices / 3);
    uint8_t* data = chunk->GetVertexDataForWrite();
    for (uint32_t v = 0; v < newVertices; ++v) {
        // The weight goes in after the record, replacing the one copied from the source, because
        // it depends on the final position: at L 10 a vertex at x 5 gets 0.5.
        std::memcpy(data + size_t(v) * view.stride, out.vertices[v].bytes.data(), view.stride);
        if (view.weight >= 0)
            WriteFloat(data + size_t(v) * view.stride, view.weight, 0,
                       L > 0.0f ? ReadFloat(data + size_t(v) * view.stride, view.position, 0) / L : 0.0f);
    }
    if (newIndices)
        std::memcpy(chunk->GetIndicesForWrite(), out.indices.data(), newIndices * sizeof(uint16_t));
    if (faces && !out.faces.empty()) {
        chunk->MakeFaceNormalsUnique();
        std::memcpy(chunk->GetFaceNormals(), out.faces.data(), out.faces.size() * sizeof(float));
    }
    chunk->MarkChanged(true);
    chunk->MarkIndicesChanged(true);
    if (auto* bridge = dynamic_cast<BridgeBaseChunk*>(chunk))
        bridge->UpdateTangents(display, newVertices, newIndices / 3, newIndices);
    // Without a render kernel the display is null, and the chunk is rebuilt in memory only.
    if (display && newVertices)
        if (Qov::GeometryChunkSingleStream* stream = chunk->AsSingleStream())
            stream->Upload(*display);
    return true;
}

template <class F>
void ForEachBridgeChunk(Qov::IndexedMeshInstance* mesh, F&& f)
{
    // A null mesh ends the loop before it starts; bridge chunks of piece kind 0 are passed over.
    for (uint32_t i = 0; mesh && i < mesh->GetChunkCount(); ++i)
        if (auto* chunk = dynamic_cast<BridgeBaseChunk*>(mesh->GetChunk(i)))
            if (chunk->pieceKind != 0)
                f(*chunk);
}

Qov::IndexedMeshInstance* RegistryPrototypeMesh(const char* name, bool shadow)
{
    // The registry keeps the prototype (and with it its meshes) while it has one; the reference it hands out goes
    // back at once.
    TrxObject* prototype = GetObjectPrototypeRegistry().FindPrototype(name);
    // FindPrototype hands out prototypes that are already built and does not build one, so a
    // definition nobody has requested yet gives null here and Resize refuses.
    if (!prototype)
        return nullptr;
    ResizeMeshObject* resizable = prototype->GetResizeMesh();
    Qov::IndexedMeshInstance* mesh = resizable ? (shadow ? resizable->GetShadowMesh() : resizable->GetMesh()) : nullptr;
    prototype->Release();
    return mesh;
}

} // namespace

// ---- ChunkSet ----

ChunkSet::~ChunkSet()
{
    // The set owns one reference to each chunk. It goes when the last shared pointer does: the
    // cache entry's, or the one a running Resize holds.
    for (Qov::GeometryChunk* chunk : chunks)
        chunk->Release();
}

// ---- ResizedMeshCache ----

ResizedMeshEntry* ResizedMeshCache::Find(const Qov::PooledString& key, float length)
{
    // Searches only the entries in use and counts no use. The pointer is good until the cache next
    // changes.
    KeyEntries* k = FindKey(inUse, key);
    const int i = FindEntry(k, length);
    return i < 0 ? nullptr : &k->entries[size_t(i)];
}

// A result other than null counts as one use, which the caller gives back through Release. An
// aging entry returns to the table in use with a count of 1 and needs no rebuild.
ResizedMeshEntry* ResizedMeshCache::Lookup(const Qov::PooledString& key, float length)
{
    if (ResizedMeshEntry* entry = Find(key, length)) {
        ++entry->useCount;
        return entry;
    }
    KeyEntries* old = FindKey(aging, key);
    const int i = FindEntry(old, length);
    if (i < 0)
        return nullptr;
    // Moved out first, because the erase destroys the slot and perhaps the key's whole list.
    ResizedMeshEntry entry = std::move(old->entries[size_t(i)]);
    EraseEntry(aging, old, i);
    --agingCount;
    entry.useCount = 1;
    KeyEntries& k = KeyOf(inUse, key);
    k.entries.push_back(std::move(entry));
    return &k.entries.back();
}

// The new entry starts with the caller's own use. No equal entry is looked for, so call this only
// after Lookup has returned null; otherwise one length would have two entries with separate
// counts.
ResizedMeshEntry* ResizedMeshCache::Add(const Qov::PooledString& key, float length, std::shared_ptr<ChunkSet> chunks)
{
    KeyEntries& k = KeyOf(inUse, key);
    k.entries.push_back({1, length, std::move(chunks)});
    return &k.entries.back();
}

// The last use moves an entry to the aging table. With a limit of 2 and two entries aging, a third
// pushes one out and agingCount stays 2.
void ResizedMeshCache::Release(const Qov::PooledString& key, float length)
{
    KeyEntries* k = FindKey(inUse, key);
    const int i = FindEntry(k, length);
    // A length the cache no longer holds is ignored; this happens when an object outlives a Clear.
    if (i < 0)
        return;
    ResizedMeshEntry& entry = k->entries[size_t(i)];
    if (--entry.useCount > 0)
        return;
    // entry refers to a slot of the key's list, so its contents are taken out before the erase,
    // and neither entry nor k is used after it.
    ResizedMeshEntry released = std::move(entry);
    EraseEntry(inUse, k, i);
    // The oldest aging entry makes room; with no room at all (limit 0) the released one goes at once.
    if (agingCount >= limit && agingCount > 0 && !aging.empty()) {
        EraseEntry(aging, &aging.front(), 0);
        --agingCount;
    }
    if (agingCount >= limit)
        return;
    released.useCount = 0;
    KeyOf(aging, key).entries.push_back(std::move(released));
    ++agingCount;
}

// Forgets the entries in use as well. Mesh instances go on with the separate clones that Resize
// gave them.
void ResizedMeshCache::Clear()
{
    inUse.clear();
    aging.clear();
    agingCount = 0;
}

void ResizedMeshCache::SetLimit(int32_t n)
{
    // Clearing first means the aging table cannot hold more than a new, smaller limit; a negative
    // limit becomes 0.
    Clear();
    limit = std::max(n, 0);
}

// ---- ResizeMeshObject ----

void ResizeMeshObject::SetPrototypeMeshFinder(PrototypeMeshFinder finder) { s_finder = finder; }

ResizedMeshCache& ResizeMeshObject::Cache()
{
    static ResizedMeshCache cache;
    return cache;
}

void ResizeMeshObject::SetCacheLimit(int32_t limit) { Cache().SetLimit(limit); }

// The limit stays 0 afterwards, so unused results are dropped at once until SetCacheLimit is
// called. The registry's Load does that after its own Unload.
void ResizeMeshObject::ClearCaches() { Cache().SetLimit(0); }

ResizeMeshObject::~ResizeMeshObject() { ReleaseEntries(); }

void ResizeMeshObject::ReleaseEntries()
{
    // A length other than kUnset means this object holds one use of that entry.
    if (meshLength != kUnset)
        Cache().Release(meshKey, meshLength);
    if (shadowMeshLength != kUnset)
        Cache().Release(shadowMeshKey, shadowMeshLength);
    // With both lengths unset, a second call gives nothing back, so no use is returned twice.
    meshLength = shadowMeshLength = kUnset;
}

void ResizeMeshObject::ReleaseHardwareBuffers()
{
    // The loaded chunks are the mesh definition's, shared with the prototype and every other object of the mesh:
    // their device buffers stay theirs. What this object draws is replaced by rebuilt chunks at the first length.
    Qov::IndexedMeshInstance* mesh = GetMesh();
    // Worked out anew from the mesh's present chunks: true when at least one bridge chunk has
    // piece kind 2, the kind SetBendPoints writes to.
    hasBendingChunks = false;
    for (uint32_t i = 0; mesh && i < mesh->GetChunkCount(); ++i)
        if (auto* bridge = dynamic_cast<BridgeBaseChunk*>(mesh->GetChunk(i)); bridge && bridge->pieceKind == 2)
            hasBendingChunks = true;
}

namespace {

// Min and max of x over every vertex of the chunks; min above max without vertices.
void XRange(const std::vector<Qov::GeometryChunk*>& chunks, float& lo, float& hi)
{
    // The range starts reversed, so the first vertex sets both ends. If it is still reversed at
    // the end there were no vertices, which the callers turn into a length of 0.
    lo = 3.4028235e38f;
    hi = -3.4028235e38f;
    for (Qov::GeometryChunk* chunk : chunks) {
        Qov::ComponentAccess p = chunk->GetComponent(Qov::kVcPosition);
        for (uint32_t v = 0; p.data && v < chunk->GetVertexCount(); ++v) {
            const float x = ReadFloat(p.data + size_t(v) * p.stride, 0, 0);
            lo = std::min(lo, x);
            hi = std::max(hi, x);
        }
    }
}

} // namespace

float ResizeMeshObject::MeasureLength(const std::vector<Qov::GeometryChunk*>& chunks)
{
    float lo, hi;
    XRange(chunks, lo, hi);
    return hi >= lo ? hi - lo : 0.0f;
}

StretchReport ResizeMeshObject::StretchChunks(Qov::Display* display, bool shadow,
                                              const std::vector<Qov::GeometryChunk*>& chunks, float L)
{
    StretchReport report;
    float min, max;
    // The range is taken over all chunks together, so a chunk shorter than the mesh still repeats
    // at the mesh's length and stays in line with the others.
    XRange(chunks, min, max);
    const float E = max >= min ? max - min : 0.0f;
    report.meshLength = E;
    // Also refuses a mesh that is flat in x, as E is the divisor below.
    if (!std::isfinite(E) || !(E > kTol)) {
        report.refusal = "the mesh has no length along x";
        return report;
    }
    if (!std::isfinite(L) || L < 0.0f) {
        report.refusal = "the length is negative or not finite";
        return report;
    }
    // The tolerance lets a length just short of a whole number of copies count as whole: with E 4,
    // an L half a tolerance under 12 gives n 3 and a remainder slightly below 0, for which no
    // piece is cut. The quotient is checked as a double because a huge one would not fit the
    // int32_t below.
    const double copies = std::floor((double(L) + kTol) / double(E));
    if (copies > 65535.0) {
        report.refusal = "the length needs more copies than a chunk holds";
        return report;
    }
    const int32_t n = int32_t(copies);
    const float r = L - float(n) * E;
    // 16-bit indices: every copy and the cut piece (at most two new corners a triangle) must fit one chunk. Checked
    // before any chunk changes, so a refusal leaves the mesh whole.
    for (Qov::GeometryChunk* chunk : chunks)
        if (uint64_t(n + 1) * chunk->GetVertexCount() + 2ull * (chunk->GetIndexCount() / 3) > 0x10000u) {
            report.refusal = "the rebuilt mesh has more vertices than a chunk holds";
            return report;
        }
    for (Qov::GeometryChunk* chunk : chunks) {
        // Chunks that are not triangle lists, or have no position, stay as they were cloned; the
        // report still says rebuilt.
        if (chunk->GetPrimitiveKind() != Qov::kPrimTriangles || chunk->FindComponent(Qov::kVcPosition) < 0)
            continue;
        if (!StretchOne(display, shadow, chunk, min, max, E, n, r, L)) {
            report.refusal = "the rebuilt mesh has more vertices than a chunk holds";
            return report;
        }
    }
    report.rebuilt = true;
    report.copies = n;
    report.remainder = r;
    return report;
}

bool ResizeMeshObject::Resize(Qov::IndexedMeshInstance* instance, const Qov::PooledString& key, float& currentLength,
                              float wantedLength, const char* prototype, bool shadow)
{
    if (!instance)
        return false;
    // The length is in the vertices from here on, so a scale left on the instance would stretch it
    // twice. It is reset even when the length has not changed.
    instance->SetScale(Qov::Vector3(1.0f, 1.0f, 1.0f));
    // False covers both an unchanged length and the refusals below; true means that the instance
    // got new chunks.
    if (std::fabs(currentLength - wantedLength) <= kTol)
        return false;
    const float alpha = instance->GetAlpha();
    ResizedMeshCache& cache = Cache();
    ResizedMeshEntry* entry = cache.Lookup(key, wantedLength);
    std::shared_ptr<ChunkSet> chunks;
    if (entry) {
        // The shared pointer is copied because entry points into the cache's vectors, which the
        // Release further down may change.
        chunks = entry->chunks;
    } else {
        PrototypeMeshFinder finder = s_finder ? s_finder : RegistryPrototypeMesh;
        Qov::IndexedMeshInstance* source = prototype ? finder(prototype, shadow) : nullptr;
        if (!source) {
            lastReport = {};
            lastReport.refusal = std::string("prototype \"") + (prototype ? prototype : "") + "\" has no " +
                                 (shadow ? "shadow mesh" : "mesh");
            LogRefusalOnce(std::string("Mesh \"") + key.Text() + "\" not rebuilt: prototype \"" +
                           (prototype ? prototype : "") + "\" has no " + (shadow ? "shadow mesh" : "mesh"));
            return false;
        }
        chunks = std::make_shared<ChunkSet>();
        std::vector<Qov::GeometryChunk*> list;
        for (uint32_t i = 0; i < source->GetChunkCount(); ++i) {
            // The source is the prototype's mesh and not this instance's, whose chunks may already
            // be stretched and would be repeated at the wrong length.
            Qov::GeometryChunk* clone = source->GetChunk(i)->Clone();
            if (!clone)
                continue;
            // StretchOne writes into the clones, so they get arrays of their own first and the
            // prototype keeps its shape.
            clone->MakeVerticesUnique();
            clone->MakeIndicesUnique();
            clone->MakeFaceNormalsUnique();
            // The set takes over the clone's reference while list only borrows it. On a refusal
            // the set goes out of scope and releases the clones.
            chunks->Add(clone);
            list.push_back(clone);
        }
        Qov::RenderKernel* kernel = GetRenderKernel();
        lastReport = StretchChunks(kernel ? kernel->GetDisplay() : nullptr, shadow, list, wantedLength);
        if (!lastReport.rebuilt) {
            // currentLength is left alone, so the object keeps its present chunks and the use it
            // holds, and the next call tries again.
            LogRefusalOnce(std::string("Mesh \"") + key.Text() + "\" not rebuilt: " + lastReport.refusal);
            return false;
        }
        cache.Add(key, wantedLength, chunks);
    }
    // The old use is given back only once the new chunks are certain; an object at kUnset has none
    // to return.
    if (currentLength != kUnset)
        cache.Release(key, currentLength);
    currentLength = wantedLength;
    const std::vector<Qov::GeometryChunk*>& rebuilt = chunks->Chunks();
    for (uint32_t i = 0; i < instance->GetChunkCount() && i < rebuilt.size(); ++i) {
        // Each instance gets its own clone of the cached chunk, because stress, selection and bend
        // points are stored in the chunk and would otherwise show on every object of that length.
        Qov::GeometryChunk* clone = rebuilt[i]->Clone();
        if (!clone)
            continue;
        if ((clone->GetFlags() & Qov::GeometryChunk::kBufferMode) && clone->GetVertexCount())
            clone->MakeVerticesUnique();
        instance->ReplaceChunk(i, clone);
    }
    // The new chunks come from the prototype, so the alpha read before the exchange is put back.
    // The extents and bounds still describe the old length until they are renewed.
    instance->SetAlpha(alpha);
    instance->RecalculateExtents();
    instance->InvalidateBounds();
    return true;
}

void ResizeMeshObject::ResizeTo(float length, const char* prototype)
{
    // The mesh and its shadow mesh have separate keys and lengths, so one can be refused while the
    // other is rebuilt.
    Resize(GetMesh(), meshKey, meshLength, length, prototype, false);
    Qov::IndexedMeshInstance* shadowMesh = GetShadowMesh();
    if (!shadowMesh)
        return;
    // The shadow node is handed the chunks again only when they were replaced.
    if (Resize(shadowMesh, shadowMeshKey, shadowMeshLength, length, prototype, true))
        if (ShadowObject* shadowNode = GetShadow())
            shadowNode->SetShadowChunks(shadowMesh);
}

void ResizeMeshObject::CopyTo(ResizeMeshObject& other, Qov::Particle* otherNode) const
{
    // The target's uses go back first, while its old keys and lengths are still there to name
    // them.
    other.ReleaseEntries();
    other.meshKey = meshKey;
    other.shadowMeshKey = shadowMeshKey;
    other.meshLength = meshLength;
    other.shadowMeshLength = shadowMeshLength;
    other.hasBendingChunks = hasBendingChunks;
    // The copy draws the same rebuilt chunks: it holds its own uses, as it releases them itself.
    if (meshLength != kUnset && !Cache().Lookup(meshKey, meshLength))
        other.meshLength = kUnset;
    // When the cache no longer has the entry, the copy records no length, so it will not release a
    // use it never had and its next Resize rebuilds.
    if (shadowMeshLength != kUnset && !Cache().Lookup(shadowMeshKey, shadowMeshLength))
        other.shadowMeshLength = kUnset;
    // The old mesh leaves the node before CopyMeshTo gives the target another one; afterwards
    // GetMesh would no longer return it.
    if (Qov::IndexedMeshInstance* old = other.GetMesh(); old && otherNode && old->GetParent() == otherNode)
        otherNode->RemoveChild(old);
    CopyMeshTo(other);
    if (otherNode && other.GetMesh())
        otherNode->AddChild(other.GetMesh());
}

void ResizeMeshObject::SetStress(float stress, int32_t stressColour, float maxStress, int32_t maxStressColour)
{
    // Written to the chunks the mesh has now. A later Resize puts other chunk objects in their
    // place.
    ForEachBridgeChunk(GetMesh(), [&](BridgeBaseChunk& chunk) {
        chunk.stress = stress;
        chunk.stressColour = stressColour;
        chunk.maxStress = maxStress;
        chunk.maxStressColour = maxStressColour;
    });
}

void ResizeMeshObject::SetSelected(bool selected)
{
    ForEachBridgeChunk(GetMesh(), [&](BridgeBaseChunk& chunk) { chunk.selected = selected ? 1 : 0; });
}

int32_t ResizeMeshObject::SetBendPoints(const Qov::Vector3& p0, const Qov::Vector3& p1, const Qov::Vector3& p2,
                                        const Qov::Vector3& p3, float scale)
{
    ForEachBridgeChunk(GetMesh(), [&](BridgeBaseChunk& chunk) {
        // Both the piece kind and the class must fit, since the points are members of
        // BridgeFlexBase; other chunks are left as they are.
        if (chunk.pieceKind != 2)
            return;
        auto* flex = dynamic_cast<BridgeFlexBase*>(&chunk);
        if (!flex)
            return;
        flex->p0 = p0;
        flex->p1 = p1;
        flex->p2 = p2;
        flex->p3 = p3;
        flex->scale = scale;
    });
    return 0;
}

} // namespace Trellan
