/*
 * Works with two levels at once: the current set, a fixed level used for bounds and relit by
 * Update, and the selected level, which Render picks from the camera and Draw or DrawPass then
 * reads. Level records start out sharing the definition's arrays; replacing a chunk first
 * separates that level's array and also updates the current set, so the two keep naming the same
 * chunks. One dirty flag per level plus a running count decides when lighting is redone. The
 * skinned kind poses its levels just before the base class draws them, which is why its chunks
 * must already be its own by then.
 */
#include "Qov/Render3DFoundation/IndexedMeshLODInstance.h"

#include "Qov/KernelResource/Resource.h"
#include "Qov/Render3DCore/Camera.h"
#include "Qov/Render3DCore/Light.h"
#include "Qov/Render3DCore/ViewPort.h"
#include "Qov/RenderSystem/Display.h"
#include "Qov/RenderSystem/GeometryChunk.h"
#include "Qov/RenderSystem/GeometryChunkSingleStream.h"
#include "Qov/RenderSystem/Material.h"
#include "Qov/RenderSystem/RenderKernel.h"

#include <algorithm>
#include <cstring>

namespace Qov
{
    namespace
    {
        // Multiplies columns 0 to 2 by the scale and leaves column 3 alone, so the object is
        // scaled about its own origin and its position does not move. With a scale of (2, 1, 1)
        // only column 0 doubles.
        Matrix4 LodScaledWorld(const Matrix4& world, const Vector3& scale)
        {
            Matrix4 matrix = world;
            if (!(scale == Vector3(1, 1, 1)))
            {
                const float s[3] = {scale.x, scale.y, scale.z};
                for (int column = 0; column < 3; ++column)
                    for (int row = 0; row < 4; ++row)
                        matrix.At(row, column) *= s[column];
            }
            return matrix;
        }

        // A copy of a chunk that only its holder changes; null where the chunk's class makes none.
        GeometryChunk* LodChunkCopy(GeometryChunk* chunk)
        {
            // A null chunk, or one whose Clone gives nothing, yields null; ReplaceLevelChunkByCopy
            // then keeps the shared chunk in place.
            GeometryChunk* copy = chunk ? chunk->Clone() : nullptr;
            if (copy)
            {
                // The clone's vertices and indices are both separated here, since alpha, lighting
                // and skinning later write into the chunk and must not reach the chunk it was
                // copied from.
                copy->MakeVerticesUnique();
                copy->MakeIndicesUnique();
            }
            return copy;
        }
    }

    IndexedMeshLODInstance::IndexedMeshLODInstance(RenderKernel* kernel) : IndexedMeshInstance(kernel) {}

    IndexedMeshLODInstance::~IndexedMeshLODInstance()
    {
        // Dropping the records gives up this instance's shares. The references inside an array are
        // released when its last sharer goes, so the definition and other instances keep their
        // chunks.
        m_lightingDirty.clear();
        m_levels.clear();
        m_references.reset();
    }

    void IndexedMeshLODInstance::Attach(Resource* resource, const IndexedMeshLODDefinition* definition)
    {
        // The base attach goes first, because SetLODDefinition ends by putting the collision
        // level's chunks and materials in place of the current set.
        IndexedMeshInstance::Attach(resource, definition);
        SetLODDefinition(definition);
    }

    // A null definition leaves no levels and a current level of -1, which Render and Update test
    // before they touch a record.
    void IndexedMeshLODInstance::SetLODDefinition(const IndexedMeshLODDefinition* definition)
    {
        // Kept as a plain pointer with no reference taken here. CollisionLevel and
        // CopySkinnedChunks read it again later, so it has to outlive those calls.
        m_lodDefinition = definition;
        m_levels.clear();
        m_lightingDirty.clear();
        m_references.reset();
        // Reset before chunks are replaced below: with -1, ReplaceLevelChunkByCopy changes the
        // level records alone, and SetCurrentSet afterwards picks up the finished copies.
        m_currentLevel = -1;
        m_selectedLevel = 0;
        if (!definition)
            return;
        Setup(definition->GetThresholds(), definition->GetCalcPoint());
        SetMultiplier(definition->GetMultiplier());
        SetOffset(definition->GetOffset());
        m_references = definition->GetReferences();
        m_levels = definition->GetLevels();
        for (uint32_t level = 0; level < m_levels.size(); ++level)
        {
            m_lightingDirty.push_back(1);
            // The first replacement gives the level a new array, while this reference still names
            // the old one. It stays valid because the definition holds that array too, and indices
            // match because replacing never reorders.
            const std::vector<GeometryChunk*>& chunks = m_levels[level].chunks->items;
            for (uint32_t k = 0; k < chunks.size(); ++k)
                if (chunks[k]->GetFlags() & kPerInstanceCopy)
                    ReplaceLevelChunkByCopy(level, k);
        }
        // Must equal the number of set flags in m_lightingDirty. Relighting counts it down, and
        // m_dirty is cleared when it reaches zero.
        m_dirtyLevels = uint32_t(m_levels.size());
        m_dirty = 1;
        const int32_t current = CollisionLevel();
        if (current >= 0)
            SetCurrentSet(uint32_t(current));
        // The definition's bounds belong to the last threshold level, so they fit unless another
        // level was chosen. With three thresholds, level 2 gives 2 + 1 = 3 and nothing is
        // recomputed; a collision shape at level 3 gives 4 and the extents are measured again.
        if (current >= 0 && current + 1 != int32_t(definition->GetThresholds().size()))
            RecalculateExtents();
        m_selectedLevel = 0;
    }

    // The first reference named exactly "collision" wins, provided its level exists. Otherwise
    // four thresholds over five levels give level 3. With no thresholds, or more thresholds than
    // levels, the result is -1 and no current set is installed.
    int32_t IndexedMeshLODInstance::CollisionLevel() const
    {
        if (m_references)
            for (const LodMeshReference& reference : *m_references)
                if (!std::strcmp(reference.name.Text(), "collision") && reference.level < m_levels.size())
                    return int32_t(reference.level);
        const size_t thresholds = m_lodDefinition ? m_lodDefinition->GetThresholds().size() : 0;
        if (thresholds > 0 && thresholds <= m_levels.size())
            return int32_t(thresholds - 1);
        return -1;
    }

    void IndexedMeshLODInstance::SetCurrentSet(uint32_t level)
    {
        if (level >= m_levels.size())
            return;
        // The old set can be let go before the new one is counted, even when both hold the same
        // chunks, because the level records keep references of their own.
        ReleaseArrays();
        const LodChunkEntry& entry = m_levels[level];
        m_chunks = entry.chunks->items;
        m_materials = entry.materials->items;
        for (GeometryChunk* chunk : m_chunks)
            chunk->AddRef();
        // A material slot may be empty, so the null check is needed here, while the chunks of a
        // level are taken to be present.
        for (Material* material : m_materials)
            if (material)
                material->AddRef();
        m_currentLevel = int32_t(level);
        InvalidateBounds();
    }

    // Separates the array of pointers, not the chunks: the new array counts its own references to
    // the same objects. Once the array has a single holder, further calls do nothing. The level
    // must be in range.
    void IndexedMeshLODInstance::MakeLevelChunksUnique(uint32_t level)
    {
        std::shared_ptr<LodChunkArray>& chunks = m_levels[level].chunks;
        if (chunks.use_count() > 1)
            chunks = std::make_shared<LodChunkArray>(*chunks);
    }

    void IndexedMeshLODInstance::ReplaceLevelChunkByCopy(uint32_t level, uint32_t index)
    {
        if (level >= m_levels.size() || index >= m_levels[level].chunks->items.size())
            return;
        // The copy is made before the array is separated, so a chunk that cannot be copied leaves
        // the level still sharing its array.
        GeometryChunk* copy = LodChunkCopy(m_levels[level].chunks->items[index]);
        if (!copy)
            return;
        MakeLevelChunksUnique(level);
        m_levels[level].chunks->Replace(index, copy);
        // The current set lists the same chunks with its own references. It has to follow the
        // replacement, or bounds and relighting would go on using the old chunk. The clone's first
        // reference now belongs to the level array, hence the extra AddRef.
        if (int32_t(level) == m_currentLevel && index < m_chunks.size())
        {
            copy->AddRef();
            m_chunks[index]->Release();
            m_chunks[index] = copy;
        }
    }

    void IndexedMeshLODInstance::MakeChunksUnique()
    {
        if (m_currentLevel >= 0)
            MakeLevelChunksUnique(uint32_t(m_currentLevel));
    }

    void IndexedMeshLODInstance::MakeMaterialsUnique()
    {
        if (m_currentLevel < 0)
            return;
        std::shared_ptr<LodMaterialArray>& materials = m_levels[size_t(m_currentLevel)].materials;
        if (materials.use_count() > 1)
            materials = std::make_shared<LodMaterialArray>(*materials);
    }

    // Writes the alpha into the chunks of all levels, not just the drawn one, so a later change of
    // level shows no stale value. Without a kernel or display the value is still stored and passed
    // to Particle.
    uint32_t IndexedMeshLODInstance::SetAlpha(float alpha)
    {
        m_alpha = alpha;
        if (m_kernel && m_kernel->GetDisplay())
            for (const LodChunkEntry& entry : m_levels)
                for (GeometryChunk* chunk : entry.chunks->items)
                    chunk->SetVertexAlpha(*m_kernel->GetDisplay(), alpha);
        return Particle::SetAlpha(alpha);
    }

    void IndexedMeshLODInstance::SetDirty(bool dirty)
    {
        std::fill(m_lightingDirty.begin(), m_lightingDirty.end(), uint8_t(dirty ? 1 : 0));
        // Flags and count are set together so that they agree; a count left too high would keep
        // m_dirty set after the last level was relit.
        m_dirtyLevels = dirty ? uint32_t(m_lightingDirty.size()) : 0;
        LightTarget::SetDirty(dirty);
    }

    bool IndexedMeshLODInstance::UpdateLevelLighting(Display* display, ViewPort* viewport, const Matrix4& modelView,
                                                     uint32_t level, bool force)
    {
        if (level >= m_levels.size())
            return false;
        const bool flagged = m_lightingDirty[level] != 0;
        if (!flagged && !force)
            return false;
        const LodChunkEntry& entry = m_levels[level];
        ApplyLighting(display, viewport, modelView, uint32_t(entry.chunks->items.size()), entry.chunks->items.data(),
                      entry.materials->items.data());
        // A forced pass over a clean level must not count down. With levels 0 and 1 dirty, two
        // forced passes over level 2 would otherwise bring the count to zero and clear m_dirty
        // while both still wait.
        if (flagged)
        {
            m_lightingDirty[level] = 0;
            if (m_dirtyLevels > 0 && --m_dirtyLevels == 0)
                m_dirty = 0;
        }
        return true;
    }

    void IndexedMeshLODInstance::UpdateLighting(Display* display, ViewPort* viewport, const Matrix4& modelView,
                                                bool thresholdLevelsOnly, bool force)
    {
        const size_t thresholds = GetThresholds().size();
        // Threshold levels come first in the list, so the first entries are the ones to light. The
        // smaller count guards against a table with more thresholds than levels.
        const size_t count = thresholdLevelsOnly ? std::min(thresholds, m_levels.size()) : m_levels.size();
        for (uint32_t level = 0; level < count; ++level)
            UpdateLevelLighting(display, viewport, modelView, level, force);
    }

    int IndexedMeshLODInstance::Update(Display* display, ViewPort* viewport, const Matrix4& modelView, bool force)
    {
        if (m_currentLevel < 0)
            return 0;
        const uint32_t level = uint32_t(m_currentLevel);
        const bool flagged = m_lightingDirty[level] != 0;
        if (!flagged && !force)
            return 0;
        // Lights through the current set, which names the same chunks as the level record. It
        // therefore shares that level's flag with UpdateLevelLighting, and whichever runs first
        // does the work.
        ApplyLighting(display, viewport, modelView, uint32_t(m_chunks.size()), m_chunks.data(), m_materials.data());
        if (flagged)
        {
            m_lightingDirty[level] = 0;
            if (m_dirtyLevels > 0 && --m_dirtyLevels == 0)
                m_dirty = 0;
        }
        return 1;
    }

    void IndexedMeshLODInstance::Render(ViewPort* viewport, const Matrix4& matrix)
    {
        Particle::Render(viewport, matrix);
        if (!KeepForThisFrame(viewport, true) || m_levels.empty())
            return;
        if (const Camera* camera = viewport ? viewport->GetCamera() : nullptr)
        {
            // Size is judged by the current set's bounds, so the choice does not depend on which
            // level was drawn last.
            const Sphere& local = GetBoundingSphere(true);
            const Sphere world(GetWorldCentre(), local.m_radius);
            const int32_t level = UpdateLevel(world, *camera);
            // The early return for an empty list keeps the upper limit at 0 or more, as clamp
            // requires. With three levels, -1 becomes 0 and 5 becomes 2. Without a camera the
            // earlier selection stands.
            m_selectedLevel = uint32_t(std::clamp(level, 0, int32_t(m_levels.size()) - 1));
        }
        const LodChunkEntry& selected = m_levels[m_selectedLevel];
        PassDrawValues(viewport, std::min(selected.chunks->items.size(), selected.materials->items.size()),
                       selected.chunks->items.data(), selected.materials->items.data());
        // The item carries the matrix without m_scale; Draw applies the scale when the item comes
        // back to it.
        RenderItem item;
        item.world = matrix;
        item.element = this;
        viewport->AddItem(item);
        m_worldTransform = matrix;
    }

    void IndexedMeshLODInstance::DrawLevel(Display* display, Layer* layer, const Matrix4& world)
    {
        if (m_selectedLevel >= m_levels.size())
            return;
        // Rebuilt at each draw from the current lights. The list is a member because its address
        // is handed to Submit.
        m_displayLights.Clear();
        for (Light* light : m_lights)
            m_displayLights.PushBack(light);
        const LodChunkEntry& entry = m_levels[m_selectedLevel];
        for (size_t k = 0; k < entry.chunks->items.size(); ++k)
        {
            GeometryChunk* chunk = entry.chunks->items[k];
            Material* material = entry.materials->items[k];
            if (material && chunk->GetIndexCount() > 0)
                material->Submit(display, layer, chunk, &m_displayLights, world);
        }
    }

    void IndexedMeshLODInstance::Draw(Display* display, Layer* layer, const RenderItem& item)
    {
        const Matrix4 matrix = LodScaledWorld(item.world, m_scale);
        // The cast gives null when the layer is not a viewport. A negative level counts as 0,
        // matching the clamp in Render, and one past the end is turned away by
        // UpdateLevelLighting.
        UpdateLevelLighting(display, dynamic_cast<ViewPort*>(layer), matrix, uint32_t(std::max(GetLevel(), 0)), false);
        DrawLevel(display, layer, matrix);
    }

    // Draws straight to the display instead of submitting to a layer, using the level the last
    // Render selected. Chunks that are not single-stream, or that have no primitives or indices,
    // are skipped.
    void IndexedMeshLODInstance::DrawPass(Display* display, ViewPort* viewport, const Matrix4& transform,
                                          bool withLighting)
    {
        if (!display || m_selectedLevel >= m_levels.size())
            return;
        const Matrix4 matrix = LodScaledWorld(transform, m_scale);
        const Matrix4 view =
            viewport && viewport->GetCamera() ? viewport->GetCamera()->BuildViewMatrix() : Matrix4();
        m_displayLights.Clear();
        for (Light* light : m_lights)
            m_displayLights.PushBack(light);
        const LodChunkEntry& entry = m_levels[m_selectedLevel];
        for (size_t k = 0; k < entry.chunks->items.size(); ++k)
        {
            GeometryChunk* chunk = entry.chunks->items[k];
            GeometryChunkSingleStream* single = chunk ? chunk->AsSingleStream() : nullptr;
            if (!single || chunk->GetPrimitiveCount() == 0 || chunk->GetIndexCount() == 0)
                continue;
            display->SetWorldMatrix(matrix);
            // A chunk without a material is still drawn, just with no lighting set up for it.
            Material* material = k < entry.materials->items.size() ? entry.materials->items[k] : nullptr;
            if (withLighting && material)
                material->SetupLighting(*display, &view, chunk, nullptr, &m_displayLights, m_alpha, false);
            single->Draw(*display);
        }
    }

    Particle* IndexedMeshLODInstance::Clone() const
    {
        auto* copy = new IndexedMeshLODInstance(m_kernel);
        CopyLODTo(*copy);
        return copy;
    }

    void IndexedMeshLODInstance::CopyLODTo(IndexedMeshLODInstance& target) const
    {
        IndexedMeshInstance::CopyTo(target);
        ObjectLOD::CopyTo(target);
        target.m_lodDefinition = m_lodDefinition;
        target.m_references = m_references;
        target.m_dirtyLevels = m_dirtyLevels;
        target.m_lightingDirty = m_lightingDirty;
        // Shares this instance's arrays, including copies it made for itself, so flagged chunks
        // are copied again below to keep the two instances apart.
        target.m_levels = m_levels;
        for (uint32_t level = 0; level < target.m_levels.size(); ++level)
        {
            const std::vector<GeometryChunk*>& chunks = target.m_levels[level].chunks->items;
            for (uint32_t k = 0; k < chunks.size(); ++k)
                if (chunks[k]->GetFlags() & kPerInstanceCopy)
                    target.ReplaceLevelChunkByCopy(level, k);
        }
        // The target still has -1 as its current level during the loop above, so its current set
        // is taken here, from the records with the copies already in place.
        if (m_currentLevel >= 0)
            target.SetCurrentSet(uint32_t(m_currentLevel));
        target.m_selectedLevel = 0;
    }

    // ---- the skinned kind ----

    DynamicIndexedMeshLODInstance::DynamicIndexedMeshLODInstance(RenderKernel* kernel) : IndexedMeshLODInstance(kernel)
    {
    }

    // Not virtual: call it on this type. Through a base pointer the mesh part alone would run,
    // with no influences built and no skeleton bound.
    void DynamicIndexedMeshLODInstance::Attach(Resource* resource, const IndexedMeshLODDefinition* definition)
    {
        IndexedMeshLODInstance::Attach(resource, definition);
        m_animatedLevels.clear();
        if (!definition)
            return;
        m_animationCutOff = definition->GetAnimationCutOff();
        // Two names may point to the same level, so a level already listed is not added twice.
        for (const LodMeshReference& reference : *definition->GetReferences())
            if (reference.animated && reference.level < m_levels.size() &&
                std::find(m_animatedLevels.begin(), m_animatedLevels.end(), reference.level) == m_animatedLevels.end())
                m_animatedLevels.push_back(reference.level);
        // Comes before BuildFromLevels, which is handed m_levels and must find this instance's own
        // chunks there.
        CopySkinnedChunks();
        InfluenceMesh::BuildFromLevels(definition->GetBones(), definition->GetBoneLevels(), m_levels);
        const Influence* root = InfluenceMesh::GetRoot();
        m_skeletonName = root ? root->name : PooledString();
        // The mesh instance's attach has hung a copy of the definition's skeleton on this instance.
        InfluenceMesh::BindSkeleton(GetSkeletonNode());
    }

    // Direct children are tried before the full search, so a child of this node wins over a deeper
    // node with the same name. Null when there is no root name or no such node.
    Particle* DynamicIndexedMeshLODInstance::GetSkeletonNode() const
    {
        if (m_skeletonName.IsNull())
            return nullptr;
        for (Particle* child : GetChildren())
            if (child->GetName() == m_skeletonName)
                return child;
        return FindDescendant(m_skeletonName);
    }

    void DynamicIndexedMeshLODInstance::BindHardwareLevels()
    {
        for (const LodChunkEntry& level : m_levels)
            if (level.skinnable)
                BindToChunks(uint32_t(level.chunks->items.size()), level.chunks->items.data());
    }

    void DynamicIndexedMeshLODInstance::CopySkinnedChunks()
    {
        if (!m_lodDefinition)
            return;
        for (uint32_t level = 0; level < m_levels.size(); ++level)
        {
            MakeLevelChunksUnique(level);
            // The index k also selects the bone influence records, so chunk order must stay as in
            // the definition. Chunks without influences remain shared.
            for (uint32_t k = 0; k < m_levels[level].chunks->items.size(); ++k)
                if (m_lodDefinition->CountBoneChunkInfluences(k, level) > 0)
                    ReplaceLevelChunkByCopy(level, k);
        }
        if (m_currentLevel >= 0)
            SetCurrentSet(uint32_t(m_currentLevel));
    }

    // The size must be strictly above the cut-off: with a cut-off of 0.1, a last value of 0.1
    // poses nothing. Suppose level 1 is selected and levels 1 and 3 are animated: the first call
    // returns 1 and 3, a second in the same frame returns nothing, and if the selection then moves
    // to 0, the next returns 0 alone.
    std::vector<uint32_t> DynamicIndexedMeshLODInstance::UpdateSkinning(uint32_t frame)
    {
        std::vector<uint32_t> levels;
        if (!(m_animationCutOff < GetLastValue()) || m_levels.empty())
            return levels;
        if (frame != m_skinnedFrame)
        {
            m_skinnedFrame = frame;
            m_skinnedLevels.clear();
        }
        auto pose = [&](uint32_t level) {
            if (level >= m_levels.size() ||
                std::find(m_skinnedLevels.begin(), m_skinnedLevels.end(), level) != m_skinnedLevels.end())
                return;
            m_skinnedLevels.push_back(level);
            levels.push_back(level);
            // Stamp 0: this instance already keeps each level to one pass a frame.
            const std::vector<GeometryChunk*>& chunks = m_levels[level].chunks->items;
            InfluenceMesh::Update(uint32_t(chunks.size()), chunks.data(), 0, level);
        };
        pose(m_selectedLevel);
        for (uint32_t level : m_animatedLevels)
            pose(level);
        return levels;
    }

    void DynamicIndexedMeshLODInstance::Draw(Display* display, Layer* layer, const RenderItem& item)
    {
        // Posing precedes the base draw so that the submitted chunks hold this frame's pose.
        // DrawPass does the same, and whichever comes second in a frame finds the level done.
        // Without a display the frame number is 0.
        UpdateSkinning(display ? display->GetFrameCounter() : 0);
        IndexedMeshLODInstance::Draw(display, layer, item);
    }

    void DynamicIndexedMeshLODInstance::DrawPass(Display* display, ViewPort* viewport, const Matrix4& transform,
                                                 bool withLighting)
    {
        UpdateSkinning(display ? display->GetFrameCounter() : 0);
        IndexedMeshLODInstance::DrawPass(display, viewport, transform, withLighting);
    }

    Particle* DynamicIndexedMeshLODInstance::Clone() const
    {
        auto* copy = new DynamicIndexedMeshLODInstance(m_kernel);
        CopyLODTo(*copy);
        copy->m_animationCutOff = m_animationCutOff;
        copy->m_animatedLevels = m_animatedLevels;
        InfluenceMesh::CopyTo(*copy);
        copy->m_skeletonName = m_skeletonName;
        // The clone poses its own copy of the skeleton, into its own copies of the skinned chunks.
        copy->InfluenceMesh::BindSkeleton(copy->GetSkeletonNode());
        // The order matters: CopyLODTo left the clone sharing this instance's skinned chunks, so
        // they are copied before BindHardwareLevels fills palettes, which would otherwise go into
        // the original's chunks.
        copy->CopySkinnedChunks();
        copy->BindHardwareLevels();
        return copy;
    }
}
