#pragma once
// ResizeMeshObject: a mesh object whose mesh (and shadow mesh) is rebuilt for the length its owner asks. A member's
// mesh is modelled once along x; scaling it would stretch its bolts and textures, so a member of another length gets
// whole copies laid end to end and the last one cut at the length. Rebuilt meshes are shared through a class-wide
// cache keyed by mesh and length: members of equal length draw the same chunks, and meshes no member draws wait in
// an aging table until its limit pushes them out.
//
// It also hands the member's per-frame display state (stress colours, selection, bend points) to its bridge chunks.
#include "Game/Objects/MeshObject.h"
#include "Qov/KernelStandard/Math/Vector3.h"
#include "Qov/KernelStandard/Text/PooledString.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Qov {
class Display;
class GeometryChunk;
class IndexedMeshInstance;
} // namespace Qov

namespace Trellan {

// What rebuilding one mesh to one length produced (for tools and tests); counts summed over the chunks.
struct StretchReport {
    bool rebuilt = false;
    std::string refusal;      // why nothing was rebuilt
    float meshLength = 0.0f;  // E
    int32_t copies = 0;       // n
    float remainder = 0.0f;   // r
};

// The chunks of one rebuilt mesh, one reference each.
class ChunkSet {
public:
    ChunkSet() = default;
    ~ChunkSet();
    ChunkSet(const ChunkSet&) = delete;
    ChunkSet& operator=(const ChunkSet&) = delete;
    // Takes over the caller's reference.
    void Add(Qov::GeometryChunk* chunk) { chunks.push_back(chunk); }
    const std::vector<Qov::GeometryChunk*>& Chunks() const { return chunks; }

private:
    std::vector<Qov::GeometryChunk*> chunks;
};

struct ResizedMeshEntry {
    int32_t useCount = 0;
    float length = 0.0f;
    std::shared_ptr<ChunkSet> chunks;
};

// Two tables of entries by key, in the order keys and entries arrived: the in-use table (entries some object
// draws) and the aging table (entries no object draws, the oldest first).
class ResizedMeshCache {
public:
    static constexpr float kLengthTolerance = 0.01f;

    struct KeyEntries {
        Qov::PooledString key;
        std::vector<ResizedMeshEntry> entries;
    };

    // An in-use entry of the key at the length gains a use; an aging one moves back into use with one use.
    // Null when neither table has one.
    ResizedMeshEntry* Lookup(const Qov::PooledString& key, float length);
    // The in-use entry without taking a use; null when there is none.
    ResizedMeshEntry* Find(const Qov::PooledString& key, float length);
    // A new entry in use once.
    ResizedMeshEntry* Add(const Qov::PooledString& key, float length, std::shared_ptr<ChunkSet> chunks);
    // The in-use entry loses a use; at none it ages, or goes at once when the aging table is full. A release that
    // finds no entry does nothing.
    void Release(const Qov::PooledString& key, float length);
    // Empties both tables, then sets the aging limit.
    void SetLimit(int32_t limit);
    void Clear();

    int32_t GetLimit() const { return limit; }
    int32_t GetAgingCount() const { return agingCount; }
    const std::vector<KeyEntries>& InUse() const { return inUse; }
    const std::vector<KeyEntries>& Aging() const { return aging; }

private:
    std::vector<KeyEntries> inUse, aging;
    int32_t agingCount = 0;
    int32_t limit = 0;
};

class ResizeMeshObject : public MeshObject {
public:
    // Where rebuilding finds a prototype's unresized mesh (its shadow mesh when asked): the prototype registry by
    // default; placement tests and tools set their own. Null restores the registry.
    using PrototypeMeshFinder = Qov::IndexedMeshInstance* (*)(const char* prototype, bool shadow);
    static void SetPrototypeMeshFinder(PrototypeMeshFinder finder);

    static ResizedMeshCache& Cache();
    static void SetCacheLimit(int32_t limit);
    static void ClearCaches();

    ResizeMeshObject() = default;
    virtual ~ResizeMeshObject();

    // Notes whether the loaded mesh has bending chunks. Owners call it right after loading the mesh.
    virtual void ReleaseHardwareBuffers();
    // The x extent over every vertex of the chunks; 0 without vertices.
    static float MeasureLength(const std::vector<Qov::GeometryChunk*>& chunks);
    // Keys, lengths and the bending flag; the copy gets a clone of the mesh (in its own node when given), of the
    // shadow and of the shadow mesh, and takes its own uses of the cache entries it now draws.
    virtual void CopyTo(ResizeMeshObject& other, Qov::Particle* otherNode) const;
    // Rebuilds the mesh, then the shadow mesh, for the length from the named prototype's meshes.
    virtual void ResizeTo(float length, const char* prototype);
    // One mesh instance: shares or builds the rebuilt chunks for the wanted length and releases those of the
    // current one. False when nothing was rebuilt (within the tolerance, or refused).
    virtual bool Resize(Qov::IndexedMeshInstance* instance, const Qov::PooledString& key, float& currentLength,
                        float wantedLength, const char* prototype, bool shadow);
    virtual void SetStress(float stress, int32_t stressColour, float maxStress, int32_t maxStressColour);
    virtual void SetSelected(bool selected);
    virtual bool HasBendingChunks() const { return hasBendingChunks; }
    virtual int32_t SetBendPoints(const Qov::Vector3& p0, const Qov::Vector3& p1, const Qov::Vector3& p2,
                                  const Qov::Vector3& p3, float scale);

    // Rebuilds the chunks in place for length L: whole copies of the mesh, the last cut at L. The far-end caps are
    // dropped (the near-end ones too for a shadow mesh, whose copies are welded at their seams). A mesh without
    // x extent, or a length below 0 or not finite, rebuilds nothing.
    static StretchReport StretchChunks(Qov::Display* display, bool shadow, const std::vector<Qov::GeometryChunk*>& chunks,
                                       float length);

    void SetMeshKey(const Qov::PooledString& key) { meshKey = key; }
    void SetShadowMeshKey(const Qov::PooledString& key) { shadowMeshKey = key; }
    const Qov::PooledString& GetMeshKey() const { return meshKey; }
    const Qov::PooledString& GetShadowMeshKey() const { return shadowMeshKey; }
    float GetMeshLength() const { return meshLength; }
    float GetShadowMeshLength() const { return shadowMeshLength; }
    // What the last rebuild that did not take its chunks from the cache reported.
    const StretchReport& GetLastReport() const { return lastReport; }

    static constexpr float kUnset = -3.4028235e38f;

private:
    void ReleaseEntries();

    Qov::PooledString meshKey, shadowMeshKey;
    float meshLength = kUnset;
    float shadowMeshLength = kUnset;
    bool hasBendingChunks = false;
    StretchReport lastReport;
};

} // namespace Trellan
