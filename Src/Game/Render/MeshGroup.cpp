/*
 * Draws many mesh instances in few batches by copying their chunks into one merged chunk per
 * material and vertex layout. Add checks that an instance fits, then creates or grows the merged
 * chunks and gives each copied piece a slot, which is also written into its vertices. While
 * rendering, QueueMember collects the matrices and slots of the members visible in this frame and
 * pass, and puts the group into the viewport once. Draw then submits each queued record with an
 * index list covering just those slots. Main and reflection passes keep separate queues and index
 * lists but share the merged vertices.
 */
#include "Game/Render/MeshGroup.h"

#include "Game/Level/ApplicationServices.h"
#include "Game/Objects/TrxObject.h"
#include "Qov/Render3DCore/ViewPort.h"
#include "Qov/RenderSystem/Display.h"
#include "Qov/RenderSystem/GeometryChunkSingleStream.h"
#include "Qov/RenderSystem/Layer.h"
#include "Qov/RenderSystem/RenderKernel.h"
#include "Qov/RenderSystem/VertexType.h"

#include <cstring>
#include <map>
#include <utility>

namespace Trellan {

namespace {

// The vertex attribute whose first byte carries a vertex's slot in its batch.
constexpr int32_t kSlotBytes = Qov::kVcGeneric0 + 6;

// Null unless the chunk is a triangle batch chunk whose vertices have room for the slot; Add
// leaves an instance with any other chunk to draw itself.
BatchChunk* BatchChunkOf(Qov::GeometryChunk* chunk)
{
    auto* batch = dynamic_cast<BatchChunk*>(chunk);
    if (!batch || batch->FindComponent(kSlotBytes) < 0 || batch->GetPrimitiveKind() != Qov::kPrimTriangles)
        return nullptr;
    return batch;
}

// Copies the source's vertices, face normals and indices behind `first` vertices, `firstFace` faces and
// `firstIndex` indices of the target, the vertices marked with the slot and the indices moved by `first`.
void CopyInto(BatchChunk& target, Qov::GeometryChunk& source, uint32_t first, uint32_t firstFace, uint32_t firstIndex,
              int32_t slot)
{
    const uint32_t stride = target.GetStride();
    uint8_t* to = target.GetVertexDataForWrite() + size_t(first) * stride;
    std::memcpy(to, source.GetVertexData(), size_t(source.GetVertexCount()) * stride);
    const int32_t offset = target.FindComponent(kSlotBytes);
    for (uint32_t v = 0; v < source.GetVertexCount(); ++v)
    {
        uint8_t* bytes = to + size_t(v) * stride + uint32_t(offset);
        // Only the first byte carries the slot, so the batch capacity must keep slots within 0 to
        // 255; slot 256 would be written as 0 and take another piece's place.
        bytes[0] = uint8_t(slot & 0xFF);
        bytes[1] = bytes[2] = bytes[3] = 0;
    }
    if (source.GetFaceNormals() && target.GetFaceNormals())
    {
        target.MakeFaceNormalsUnique();
        // Limited to the faces left in the target behind firstFace, so the copy cannot run past
        // its normals. Each face takes three floats.
        const uint32_t faces = std::min(source.GetFaceCount(), target.GetFaceCount() - firstFace);
        std::memcpy(target.GetFaceNormals() + size_t(firstFace) * 3, source.GetFaceNormals(),
                    size_t(faces) * 3 * sizeof(float));
    }
    uint16_t* indices = target.GetIndicesForWrite();
    const uint16_t* from = source.GetIndices();
    if (indices && from)
        for (uint32_t i = 0; i < source.GetIndexCount(); ++i)
            indices[firstIndex + i] = uint16_t(from[i] + first);
}

} // namespace

MeshGroup::MeshGroup(Qov::RenderKernel* renderKernel) : kernel(renderKernel) {}

MeshGroup::~MeshGroup()
{
    for (const auto& member : members)
    {
        // The instance may live on after the group, so its pointer back is cleared first, while
        // the group's reference still keeps the instance alive. One that failed to join does not
        // name this group and is left as it is.
        if (member->instance->GetGroup() == this)
            member->instance->SetGroup(nullptr);
        member->instance->Release();
    }
    for (const auto& record : records)
    {
        if (record->merged)
            record->merged->Release();
        if (record->material)
            record->material->Release();
    }
}

bool MeshGroup::CanAppend(const MergedChunkRecord& record, uint32_t chunks, uint64_t vertices)
{
    // The piece count may reach the capacity, but the vertex sum must stay below its limit. A
    // negative capacity counts as 0, so nothing batches.
    return record.members.size() + chunks <= size_t(std::max(bridgeBatchCapacity, 0)) &&
           record.VertexCount() + vertices < kMaxMergedVertices;
}

MergedChunkRecord* MeshGroup::FindRecord(const Qov::Material* material, int32_t layout) const
{
    // Materials are matched by address: two equal but separate materials get separate records.
    for (const auto& record : records)
        if (record->material == material && record->layout == layout)
            return record.get();
    return nullptr;
}

const GroupMemberRecord* MeshGroup::FindMember(const Qov::GroupedIndexedMesh* instance) const
{
    auto found = memberIndex.find(instance);
    return found == memberIndex.end() ? nullptr : found->second;
}

// False means that a record here is too full for an instance that would fit an empty group, and
// nothing has been changed. True covers all other outcomes: joined, already a member, null, or
// unsuitable and left to draw itself.
bool MeshGroup::Add(Qov::GroupedIndexedMesh* instance)
{
    if (!instance || memberIndex.count(instance))
        return true;
    const uint32_t count = instance->GetChunkCount();
    std::vector<BatchChunk*> chunks(count);
    for (uint32_t j = 0; j < count; ++j)
    {
        chunks[j] = BatchChunkOf(instance->GetChunk(j));
        if (!chunks[j] || !instance->GetMaterial(j))
            return true;
    }
    if (count == 0)
        return true;

    // Every chunk of one key goes to the same record: the check counts them together.
    struct Need {
        uint32_t chunks = 0;
        uint64_t vertices = 0;
    };
    // Two chunks of one key with 100 and 50 vertices become a single need of 2 chunks and 150
    // vertices. Checked one by one, each might fit while both together overflow the record.
    std::map<std::pair<const Qov::Material*, int32_t>, Need> needs;
    for (uint32_t j = 0; j < count; ++j)
    {
        Need& need = needs[{instance->GetMaterial(j), chunks[j]->GetLayout()}];
        ++need.chunks;
        need.vertices += chunks[j]->GetVertexCount();
    }
    static const MergedChunkRecord kEmpty;
    for (const auto& [key, need] : needs)
    {
        // More than an empty group holds never batches: the instance draws itself.
        if (!CanAppend(kEmpty, need.chunks, need.vertices))
            return true;
        // All keys are checked before anything is copied, so a refusal cannot leave an instance
        // half merged.
        const MergedChunkRecord* record = FindRecord(key.first, key.second);
        if (record && !CanAppend(*record, need.chunks, need.vertices))
            return false;
    }

    auto member = std::make_unique<GroupMemberRecord>();
    member->instance = instance;
    // The group's own reference, given back in the destructor; it keeps the instance and its
    // chunks alive for as long as the records point to them.
    instance->AddRef();
    for (uint32_t j = 0; j < count; ++j)
    {
        Qov::Material* material = instance->GetMaterial(j);
        MergedChunkRecord* record = FindRecord(material, chunks[j]->GetLayout());
        int32_t slot = 0;
        if (record)
            slot = AppendToMerged(*record, chunks[j]);
        else
            record = NewMerged(material, chunks[j]);
        if (!record || slot < 0)
        {
            // The material made no merged chunk: the instance never joins and draws itself. What was copied
            // already stays as slots nobody queues.
            members.push_back(std::move(member));
            return true;
        }
        record->members.push_back(member.get());
        member->records.push_back(record);
        member->slots.push_back(slot);
        member->chunkIndices.push_back(int32_t(j));
    }
    // Only a member the group knows names it: its renders are then the group's.
    instance->SetGroup(this);
    memberIndex[instance] = member.get();
    members.push_back(std::move(member));
    return true;
}

// Returns null, with the trial chunk released, when the material's chunk differs in layout or
// stride or has no place for the slot: the raw vertex copy needs identical vertices on both sides.
MergedChunkRecord* MeshGroup::NewMerged(Qov::Material* material, BatchChunk* chunk)
{
    const uint32_t indices = chunk->GetIndexCount();
    Qov::GeometryChunk* made =
        material->CreateChunk(chunk->GetVertexCount(), indices / 3, indices, chunk->GetFaceCount(), 0, nullptr);
    auto* merged = dynamic_cast<BatchChunk*>(made);
    if (!merged || merged->GetLayout() != chunk->GetLayout() || merged->GetStride() != chunk->GetStride() ||
        merged->FindComponent(kSlotBytes) < 0)
    {
        if (made)
            made->Release();
        return nullptr;
    }
    // The first piece has slot 0 and starts at vertex, face and index 0, matching the offset
    // entered below.
    CopyInto(*merged, *chunk, 0, 0, 0, 0);
    material->AddRef();
    auto record = std::make_unique<MergedChunkRecord>();
    record->material = material;
    record->layout = chunk->GetLayout();
    record->merged = merged;
    record->vertexOffsets.push_back(0);
    ResetIndexLists(*record);
    records.push_back(std::move(record));
    return records.back().get();
}

// Chunks are not enlarged in place: a bigger one is made, the old contents are copied to its front
// and the new piece goes behind them. Earlier slots and offsets therefore stay valid. Answers the
// new piece's slot, or -1 with the record unchanged when no matching chunk could be made.
int32_t MeshGroup::AppendToMerged(MergedChunkRecord& record, BatchChunk* chunk)
{
    BatchChunk* old = record.merged;
    const uint32_t vertices = old->GetVertexCount() + chunk->GetVertexCount();
    const uint32_t indices = old->GetIndexCount() + chunk->GetIndexCount();
    const uint32_t faces = old->GetFaceCount() + chunk->GetFaceCount();
    auto* grown =
        dynamic_cast<BatchChunk*>(record.material->CreateChunk(vertices, indices / 3, indices, faces, 0, nullptr));
    if (!grown || grown->GetStride() != old->GetStride())
    {
        if (grown)
            grown->Release();
        return -1;
    }
    const uint32_t stride = old->GetStride();
    std::memcpy(grown->GetVertexDataForWrite(), old->GetVertexData(), size_t(old->GetVertexCount()) * stride);
    if (old->GetFaceNormals() && grown->GetFaceNormals())
    {
        grown->MakeFaceNormalsUnique();
        std::memcpy(grown->GetFaceNormals(), old->GetFaceNormals(), size_t(old->GetFaceCount()) * 3 * sizeof(float));
    }
    if (uint16_t* to = grown->GetIndicesForWrite(); to && old->GetIndices())
        std::memcpy(to, old->GetIndices(), size_t(old->GetIndexCount()) * sizeof(uint16_t));
    // Add enters a member for each slot, so the count is the next free one: with slots 0 and 1
    // taken, the new piece gets 2. The same number must index vertexOffsets, hence one push there
    // per piece.
    const int32_t slot = int32_t(record.members.size());
    CopyInto(*grown, *chunk, old->GetVertexCount(), old->GetFaceCount(), old->GetIndexCount(), slot);
    record.vertexOffsets.push_back(old->GetVertexCount());
    // Released only now, because the copies and offsets above still read from it.
    old->Release();
    record.merged = grown;
    // The new chunk has not been uploaded yet; QueueMember does that when the record is next
    // queued.
    record.prepared = false;
    ResetIndexLists(record);
    return slot;
}

// Sets both passes to draw everything: the full index list, built for slots 0, 1, 2 and so on. As
// long as all pieces are queued in that order, Draw can use it without a rebuild. Needed after
// each growth, since the former lists lack the new piece.
void MeshGroup::ResetIndexLists(MergedChunkRecord& record) const
{
    const uint32_t count = record.merged->GetIndexCount();
    Qov::SharedArray<uint16_t> all = Qov::SharedArray<uint16_t>::Create(count);
    if (count)
        std::memcpy(all.Data(), record.merged->GetIndices(), size_t(count) * sizeof(uint16_t));
    std::vector<int32_t> slots(record.vertexOffsets.size());
    for (size_t s = 0; s < slots.size(); ++s)
        slots[s] = int32_t(s);
    for (MergedChunkRecord::Pass& pass : record.passes)
    {
        pass.indices = all;
        pass.builtFor = slots;
    }
}

// Picks the slot of every per-pass array: 1 during the reflection pass, 0 otherwise and also when
// there is no application.
int MeshGroup::CurrentPass() const
{
    const ApplicationServices* application = TrxObject::GetApplication();
    return application && application->IsReflectionPass() ? 1 : 0;
}

uint32_t MeshGroup::CurrentFrame() const
{
    const Qov::Display* display = kernel ? kernel->GetDisplay() : nullptr;
    return display ? display->GetFrameCounter() : 0;
}

// False tells the caller that the group will not draw this instance: it is no member, or there is
// no viewport to queue into.
bool MeshGroup::QueueMember(Qov::GroupedIndexedMesh* instance, Qov::ViewPort* viewport, const Qov::Matrix4& matrix)
{
    auto found = memberIndex.find(instance);
    if (found == memberIndex.end() || !viewport)
        return false;
    const GroupMemberRecord& member = *found->second;
    const int p = CurrentPass();
    const uint32_t frame = CurrentFrame();
    // The first member of a frame and pass queues the group itself and drops the previous frame's
    // records. Later members only add to the queue, so the group is drawn once however many
    // members are visible.
    if (stamps[size_t(p)] != frame)
    {
        Qov::RenderItem item;
        item.world = matrix;
        item.element = this;
        viewport->AddItem(item);
        queued[size_t(p)].clear();
        stamps[size_t(p)] = frame;
    }
    // Comes before the loop, which may hand this instance's display lights to a record.
    instance->RefreshDisplayLights();
    for (size_t k = 0; k < member.records.size(); ++k)
    {
        MergedChunkRecord& record = *member.records[k];
        MergedChunkRecord::Pass& pass = record.passes[size_t(p)];
        if (pass.stamp != frame)
        {
            pass.stamp = frame;
            // One batch has one set of lights: the first member queued for the record gives its
            // own to all the pieces drawn with it. This is a pointer into the instance, which the
            // group's reference keeps alive.
            record.lights = &instance->GetDisplayLights();
            if (!record.prepared)
            {
                Qov::Display* display = kernel ? kernel->GetDisplay() : nullptr;
                if (Qov::GeometryChunkSingleStream* stream = record.merged->AsSingleStream(); stream && display)
                    stream->Upload(*display);
                record.prepared = true;
            }
            // Last frame's entries go when the record is first used again, so a record nobody
            // queues costs nothing.
            pass.queued.clear();
            queued[size_t(p)].push_back(&record);
        }
        BatchEntry entry;
        // Each piece brings its own matrix, since the merged vertices are plain copies in the
        // space of their own mesh.
        entry.pieceMatrix = matrix;
        entry.pieceChunk = dynamic_cast<BatchChunk*>(instance->GetChunk(uint32_t(member.chunkIndices[k])));
        entry.pieceSlot = member.slots[k];
        pass.queued.push_back(entry);
    }
    return true;
}

// Joins the queued pieces' indices in queue order, each moved to where its vertices lie in the
// merged chunk. Pieces not queued are left out and so are not drawn, though their vertices stay.
void MeshGroup::RebuildIndices(MergedChunkRecord& record, int p)
{
    MergedChunkRecord::Pass& pass = record.passes[size_t(p)];
    size_t count = 0;
    for (const BatchEntry& entry : pass.queued)
        count += entry.pieceChunk ? entry.pieceChunk->GetIndexCount() : 0;
    // A new array rather than a rewrite of the present one, which the other pass may have been
    // given as well.
    Qov::SharedArray<uint16_t> indices = Qov::SharedArray<uint16_t>::Create(count);
    pass.builtFor.clear();
    size_t at = 0;
    for (const BatchEntry& entry : pass.queued)
    {
        pass.builtFor.push_back(entry.pieceSlot);
        if (!entry.pieceChunk || !entry.pieceChunk->GetIndices())
            continue;
        // With pieces of 100 and 40 vertices in slots 0 and 1, the offsets are 0 and 100, so index
        // 3 of the second piece becomes 103.
        const uint32_t offset = record.vertexOffsets[size_t(entry.pieceSlot)];
        const uint16_t* from = entry.pieceChunk->GetIndices();
        for (uint32_t i = 0; i < entry.pieceChunk->GetIndexCount(); ++i)
            indices.Data()[at++] = uint16_t(from[i] + offset);
    }
    pass.indices = indices;
}

void MeshGroup::Draw(Qov::Display* display, Qov::Layer* layer, const Qov::RenderItem&)
{
    const int p = CurrentPass();
    for (MergedChunkRecord* record : queued[size_t(p)])
    {
        MergedChunkRecord::Pass& pass = record->passes[size_t(p)];
        bool same = pass.queued.size() == pass.builtFor.size();
        // Order counts as well as content: a list built for slots 0, 2 is rebuilt when 2, 0 is
        // queued. While the same pieces come in the same order, the list is kept and only the
        // matrices are new.
        for (size_t i = 0; same && i < pass.queued.size(); ++i)
            same = pass.queued[i].pieceSlot == pass.builtFor[i];
        if (!same)
            RebuildIndices(*record, p);
        record->merged->SetBatch(pass.indices, &pass.queued);
        // Submitted with a default matrix instead of the render item's, because that one belongs
        // to whichever member was queued first; the pieces' places come from the batch entries.
        record->material->Submit(display, layer, record->merged, record->lights, Qov::Matrix4());
    }
}

} // namespace Trellan
