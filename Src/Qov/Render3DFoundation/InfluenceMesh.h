#pragma once
// InfluenceMesh: turns the posed bone nodes of a skinned mesh instance into vertex positions (software
// skinning) or into the matrix palette of the skinning vertex programs (hardware skinning). One influence per
// bone of the mesh: its name, parent, bind pose and, for software skinning, the weighted vertices it moves.
// Skinning runs at most once per display frame and set, however often the instance is drawn in it.
#include "Qov/KernelStandard/Math/Matrix4.h"
#include "Qov/KernelStandard/Math/Quaternion.h"
#include "Qov/KernelStandard/Math/Vector3.h"
#include "Qov/KernelStandard/Text/PooledString.h"
#include "Qov/Render3DFoundation/IndexedMeshDefinition.h"

#include <cstdint>
#include <vector>

namespace Qov
{
    class GeometryChunk;
    class Particle;
    struct LodChunkEntry;

    struct InfluenceGroup
    {
        uint32_t chunk = 0;
        std::vector<MeshVertexWeight> records;
    };

    struct InfluenceSet
    {
        bool hardware = false;
        std::vector<InfluenceGroup> groups;
    };

    struct Influence
    {
        PooledString name;
        PooledString parentName;
        Matrix4 matrix;
        Matrix4 inverseBind;
        Particle* node = nullptr;
        std::vector<InfluenceSet> sets;
        Quaternion bindRotation;
        Vector3 bindPosition;
        std::vector<uint32_t> children;
    };

    class InfluenceMesh
    {
    public:
        // A chunk made for software skinning carries this flag; only such chunks have their positions rebuilt.
        static constexpr uint32_t kSoftwareSkinnedChunk = 0x40;

        InfluenceMesh() = default;
        virtual ~InfluenceMesh() = default;
        InfluenceMesh(const InfluenceMesh&) = delete;
        InfluenceMesh& operator=(const InfluenceMesh&) = delete;

        virtual void BindSkeleton(Particle* root);
        virtual void ClearPositions(uint32_t chunkCount, GeometryChunk* const* chunks, uint32_t set);
        // Skins once per non-zero stamp and set; stamp 0 always skins.
        virtual void Update(uint32_t chunkCount, GeometryChunk* const* chunks, uint32_t stamp, uint32_t set);
        // One set per level of detail: boneLevels[b][l] is bone b's influence lists for level l. A level skinned
        // by the vertex program takes a hardware set and has its chunks bound; the others skin on the processor.
        virtual void BuildFromLevels(const std::vector<MeshBone>& bones,
                                     const std::vector<std::vector<std::vector<MeshInfluenceList>>>& boneLevels,
                                     const std::vector<LodChunkEntry>& levels);
        virtual void Build(const std::vector<MeshBone>& bones, bool hardware, uint32_t chunkCount,
                           GeometryChunk* const* chunks);
        virtual const Influence* GetRoot() const { return m_root < 0 ? nullptr : &m_influences[size_t(m_root)]; }

        // Fills the palette entries of each chunk with the matrices of the influences they name.
        void BindToChunks(uint32_t chunkCount, GeometryChunk* const* chunks);
        void CopyTo(InfluenceMesh& other) const;
        void LinkHierarchy();

        size_t GetInfluenceCount() const { return m_influences.size(); }
        const Influence& GetInfluence(size_t i) const { return m_influences[i]; }

    private:
        void BindFrom(uint32_t index, const Matrix4& parent, int depth);
        void HardwareFrom(uint32_t index, const Matrix4& parent, int depth);
        void SoftwareFrom(uint32_t index, const Matrix3& rotation, const Vector3& translation, uint32_t chunkCount,
                          GeometryChunk* const* chunks, uint32_t set, int depth);
        void PoseOf(const Influence& influence, Quaternion& rotation, Vector3& position) const;
        void SetBindPose(Influence& influence, const MeshBone& bone);

        std::vector<Influence> m_influences;
        int32_t m_root = -1;
        std::vector<uint32_t> m_stamps;
    };
}
