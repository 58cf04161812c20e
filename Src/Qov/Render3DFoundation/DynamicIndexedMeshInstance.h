#pragma once
// DynamicIndexedMeshInstance: the instance of a skinned mesh. It owns a copy of the mesh's skeleton as child
// nodes, so animations move every instance on its own, and an InfluenceMesh that turns the posed bones into
// vertex positions or into the palette of the skinning programs. Every skinned chunk is the instance's own
// copy (two poses must not draw as one, and no instance may leave another its matrices); unskinned chunks stay
// shared with the definition.
#include "Qov/Render3DFoundation/IndexedMeshInstance.h"
#include "Qov/Render3DFoundation/InfluenceMesh.h"

namespace Qov
{
    class DynamicIndexedMeshInstance : public IndexedMeshInstance, public InfluenceMesh
    {
    public:
        explicit DynamicIndexedMeshInstance(RenderKernel* kernel);

        int32_t GetType() const override { return kDynamicIndexedMeshInstance; }
        void Attach(Resource* resource, const IndexedMeshDefinition* definition);
        Particle* Clone() const override;
        void Draw(Display* display, Layer* layer, const RenderItem& item) override;

        // Skins for the frame stamp (0: always); what Draw does first with the display's frame counter.
        void Skin(uint32_t stamp);
        // The root of this instance's own skeleton copy, or null.
        Particle* GetSkeletonNode() const;
        static bool IsSkinnedChunk(GeometryChunk* chunk);

    protected:
        ~DynamicIndexedMeshInstance() override = default;

    private:
        void CopySkinnedChunks();
        PooledString m_skeletonName;
    };
}
