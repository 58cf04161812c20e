#include "Qov/Render3DFoundation/DynamicIndexedMeshInstance.h"

#include "Qov/Render3DFoundation/IndexedMeshDefinition.h"
#include "Qov/RenderSystem/Display.h"
#include "Qov/RenderSystem/GeometryChunk.h"
#include "Qov/RenderSystem/VertexType.h"

#include <cstring>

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
        CopySkinnedChunks();
        InfluenceMesh::Build(definition->GetBones(), definition->IsHardwareSkinned(), GetChunkCount(), GetChunkArray());
        const Influence* root = GetRoot();
        m_skeletonName = root ? root->name : PooledString();
        Particle* skeleton = GetSkeletonNode();
        if (!skeleton && root)
        {
            // The definition keeps no bone nodes: the skeleton is made here from its bone records.
            const std::vector<MeshBone>& bones = definition->GetBones();
            std::vector<Particle*> nodes(bones.size(), nullptr);
            for (size_t i = 0; i < bones.size(); ++i)
            {
                auto* node = new Particle();
                node->SetName(PooledString(bones[i].name.c_str()));
                Matrix3 m;
                std::memcpy(m.m, bones[i].orientation, sizeof m.m);
                node->SetPositionAndOrientation(Vector3(bones[i].position[0], bones[i].position[1], bones[i].position[2]),
                                                Quaternion::FromMatrix3(m));
                nodes[i] = node;
            }
            for (size_t i = 0; i < bones.size(); ++i)
            {
                const int32_t parent = bones[i].parentIndex;
                if (bones[i].parent.empty())
                    AddChild(nodes[i]);
                else if (parent >= 0)
                    nodes[size_t(parent)]->AddChild(nodes[i]);
            }
            for (Particle* node : nodes)
                node->Release();
            skeleton = GetSkeletonNode();
        }
        InfluenceMesh::BindSkeleton(skeleton);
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
        copy->BindToChunks(copy->GetChunkCount(), copy->GetChunkArray());
        return copy;
    }

    void DynamicIndexedMeshInstance::Skin(uint32_t stamp)
    {
        InfluenceMesh::Update(GetChunkCount(), GetChunkArray(), stamp, 0);
    }

    void DynamicIndexedMeshInstance::Draw(Display* display, Layer* layer, const RenderItem& item)
    {
        // A display counts from 0: the first frame must still skin, so the stamp is one ahead of the counter.
        Skin(display ? display->GetFrameCounter() + 1 : 0);
        IndexedMeshInstance::Draw(display, layer, item);
    }
}
