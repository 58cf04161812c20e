/*
 * Gives an instance of a skinned mesh its own skeleton, its own copies of the skinned chunks and
 * the influences that join them. Attach and Clone set these up, and Draw skins before the base
 * draws.
 */
#include "Qov/Render3DFoundation/DynamicIndexedMeshInstance.h"

#include "Qov/Render3DFoundation/IndexedMeshDefinition.h"
#include "Qov/RenderSystem/Display.h"
#include "Qov/RenderSystem/GeometryChunk.h"
#include "Qov/RenderSystem/VertexType.h"


namespace Qov
{
    DynamicIndexedMeshInstance::DynamicIndexedMeshInstance(RenderKernel* kernel) : IndexedMeshInstance(kernel) {}

    bool DynamicIndexedMeshInstance::IsSkinnedChunk(GeometryChunk* chunk)
    {
        return chunk && ((chunk->GetFlags() & kSoftwareSkinnedChunk) || chunk->FindComponent(kVcBoneIndices) >= 0);
    }

    void DynamicIndexedMeshInstance::CopySkinnedChunks()
    {
        for (uint32_t i = 0; i < GetChunkCount(); ++i)
            if (IsSkinnedChunk(GetChunk(i)))
                ReplaceChunkByCopy(i);
    }

    Particle* DynamicIndexedMeshInstance::GetSkeletonNode() const
    {
        if (m_skeletonName.IsNull())
            return nullptr;
        // Direct children are tried before the whole tree, so a node of the same name deeper down
        // does not win over the skeleton's root.
        for (Particle* child : GetChildren())
            if (child->GetName() == m_skeletonName)
                return child;
        return FindDescendant(m_skeletonName);
    }

    void DynamicIndexedMeshInstance::Attach(Resource* resource, const IndexedMeshDefinition* definition)
    {
        IndexedMeshInstance::Attach(resource, definition);
        if (!definition)
            return;
        // The influences must be built against the instance's own copies, so the chunks are
        // replaced before Build sees the array.
        CopySkinnedChunks();
        InfluenceMesh::Build(definition->GetBones(), definition->IsHardwareSkinned(), GetChunkCount(), GetChunkArray());
        const Influence* root = GetRoot();
        m_skeletonName = root ? root->name : PooledString();
        // The plain instance's attach has hung the copy of the definition's skeleton on this instance.
        InfluenceMesh::BindSkeleton(GetSkeletonNode());
    }

    Particle* DynamicIndexedMeshInstance::Clone() const
    {
        auto* copy = new DynamicIndexedMeshInstance(GetKernel());
        IndexedMeshInstance::CopyTo(*copy);
        InfluenceMesh::CopyTo(*copy);
        copy->m_skeletonName = m_skeletonName;
        copy->InfluenceMesh::BindSkeleton(copy->GetSkeletonNode());
        copy->MakeChunksUnique();
        copy->CopySkinnedChunks();
        // Binding comes last because the two calls above change which chunks the array holds;
        // bound earlier, the influences would refer to the replaced ones.
        copy->BindToChunks(copy->GetChunkCount(), copy->GetChunkArray());
        return copy;
    }

    void DynamicIndexedMeshInstance::Skin(uint32_t stamp)
    {
        // InfluenceMesh gets the current chunk array on every call, so skinning writes to the
        // chunks the instance holds now.
        InfluenceMesh::Update(GetChunkCount(), GetChunkArray(), stamp, 0);
    }

    void DynamicIndexedMeshInstance::Draw(Display* display, Layer* layer, const RenderItem& item)
    {
        // A display counts from 0: the first frame must still skin, so the stamp is one ahead of the counter.
        Skin(display ? display->GetFrameCounter() + 1 : 0);
        IndexedMeshInstance::Draw(display, layer, item);
    }
}
