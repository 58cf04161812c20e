#pragma once
// MeshGroup: the static meshes of a level merged into few draws. The group copies the batch chunks of its member
// instances into one shared chunk per material and vertex layout (a merged record), each member's vertices
// carrying its slot in the record; every frame the visible members queue their matrices, and the group draws each
// record once, every member placed through its own slot's constants. Members that cannot batch (a chunk that is
// no batch chunk) stay out of the group and draw themselves.
#include "Game/Render/BatchChunk.h"
#include "Qov/KernelStandard/Memory/SharedArray.h"
#include "Qov/Render3DFoundation/GroupedIndexedMesh.h"
#include "Qov/RenderSystem/Element.h"
#include "Qov/RenderSystem/Material.h"

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace Qov {
class RenderKernel;
class ViewPort;
}

namespace Trellan {

struct MergedChunkRecord;

// One member: its instance and, per chunk of the instance, the record holding it and its slot there.
struct GroupMemberRecord {
    Qov::GroupedIndexedMesh* instance = nullptr;  // one reference, the group's
    std::vector<MergedChunkRecord*> records;
    std::vector<int32_t> slots;
    std::vector<int32_t> chunkIndices;
};

struct MergedChunkRecord {
    static constexpr int kPasses = 2;  // the normal pass and the water's mirrored pass

    Qov::Material* material = nullptr;  // one reference
    int32_t layout = 0;
    BatchChunk* merged = nullptr;  // one reference
    std::vector<const GroupMemberRecord*> members;  // by slot
    std::vector<uint32_t> vertexOffsets;             // by slot
    struct Pass {
        BatchList queued;
        Qov::SharedArray<uint16_t> indices;
        std::vector<int32_t> builtFor;  // the slots the index list was built for, in its order
        uint32_t stamp = ~0u;
    };
    std::array<Pass, kPasses> passes;
    const Qov::LightList* lights = nullptr;
    bool prepared = false;

    uint32_t VertexCount() const { return merged ? merged->GetVertexCount() : 0; }
};

class MeshGroup : public Qov::Element, public Qov::MeshMemberQueue {
public:
    // A merged chunk stays addressable by 16-bit indices.
    static constexpr uint32_t kMaxMergedVertices = 65535;

    explicit MeshGroup(Qov::RenderKernel* kernel);
    ~MeshGroup() override;
    MeshGroup(const MeshGroup&) = delete;
    MeshGroup& operator=(const MeshGroup&) = delete;

    // Merges the instance's chunks. False when the group is full for one of them: nothing of the instance is
    // merged then. An instance that cannot batch at all (a chunk that is no batch chunk, or more than an empty
    // group takes) is left to draw itself, and the answer is true.
    virtual bool Add(Qov::GroupedIndexedMesh* instance);
    // Whether a record can take `chunks` more members holding `vertices` more vertices.
    static bool CanAppend(const MergedChunkRecord& record, uint32_t chunks, uint64_t vertices);

    bool QueueMember(Qov::GroupedIndexedMesh* member, Qov::ViewPort* viewport, const Qov::Matrix4& matrix) override;
    // Draws the records the current pass queued: each merged chunk once with its visible members.
    void Draw(Qov::Display* display, Qov::Layer* layer, const Qov::RenderItem& item) override;

    const std::vector<std::unique_ptr<MergedChunkRecord>>& GetRecords() const { return records; }
    const std::vector<std::unique_ptr<GroupMemberRecord>>& GetMembers() const { return members; }
    const GroupMemberRecord* FindMember(const Qov::GroupedIndexedMesh* instance) const;
    // The records queued for a pass this frame, in drawing order.
    const std::vector<MergedChunkRecord*>& GetQueued(int pass) const { return queued[size_t(pass)]; }

private:
    MergedChunkRecord* FindRecord(const Qov::Material* material, int32_t layout) const;
    MergedChunkRecord* NewMerged(Qov::Material* material, BatchChunk* chunk);
    int32_t AppendToMerged(MergedChunkRecord& record, BatchChunk* chunk);
    void ResetIndexLists(MergedChunkRecord& record) const;
    static void RebuildIndices(MergedChunkRecord& record, int pass);
    int CurrentPass() const;
    uint32_t CurrentFrame() const;

    Qov::RenderKernel* kernel;
    std::vector<std::unique_ptr<GroupMemberRecord>> members;
    std::unordered_map<const Qov::GroupedIndexedMesh*, GroupMemberRecord*> memberIndex;
    std::vector<std::unique_ptr<MergedChunkRecord>> records;
    std::array<std::vector<MergedChunkRecord*>, MergedChunkRecord::kPasses> queued;
    std::array<uint32_t, MergedChunkRecord::kPasses> stamps{~0u, ~0u};
};

} // namespace Trellan
