/*
 * Poses a bone hierarchy and applies it to a mesh, either by summing weighted positions into
 * chunks or by filling matrix palettes. Build or BuildFromLevels creates the influences and links
 * them into a tree by name; BindSkeleton then finds the scene nodes and records their inverse bind
 * matrices. Each Update walks the tree from m_root, passing the accumulated pose from parent to
 * child. All influences carry the same number of sets with matching hardware flags, which is why
 * influence 0 can be asked on behalf of the whole mesh.
 */
#include "Qov/Render3DFoundation/InfluenceMesh.h"

#include "Qov/Render3DCore/Particle.h"
#include "Qov/Render3DFoundation/IndexedMeshLODDefinition.h"
#include "Qov/RenderSystem/GeometryChunk.h"
#include "Qov/RenderSystem/VertexType.h"

#include <cstring>

namespace Qov
{
    namespace
    {
        // Deeper than any real skeleton; a damaged hierarchy stops here rather than exhausting the stack.
        constexpr int kInfluenceMaxDepth = 1024;

        // Elements 12 to 14 hold the translation, so the result rotates a point first and then
        // moves it into the parent's space.
        Matrix4 InfluenceLocalMatrix(const Quaternion& q, const Vector3& t)
        {
            Matrix4 m;
            q.ToMatrix(m, false);
            m.m[12] = t.x;
            m.m[13] = t.y;
            m.m[14] = t.z;
            return m;
        }

        // The matrix is stored by columns: v = (1, 0, 0) yields m[0], m[1], m[2]. Reading it by
        // rows would apply the inverse of a rotation.
        Vector3 InfluenceTimes(const Matrix3& m, const Vector3& v)
        {
            return Vector3(m.m[0] * v.x + m.m[3] * v.y + m.m[6] * v.z, m.m[1] * v.x + m.m[4] * v.y + m.m[7] * v.z,
                           m.m[2] * v.x + m.m[5] * v.y + m.m[8] * v.z);
        }
    }

    // Makes one set per influence, for a mesh without levels. Hardware sets keep no groups, since
    // the vertex weights are then not applied here. Binding comes last because it reads the
    // finished influences.
    void InfluenceMesh::Build(const std::vector<MeshBone>& bones, bool hardware, uint32_t chunkCount,
                              GeometryChunk* const* chunks)
    {
        m_influences.clear();
        m_stamps.clear();
        m_influences.resize(bones.size());
        for (size_t i = 0; i < bones.size(); ++i)
        {
            const MeshBone& bone = bones[i];
            Influence& influence = m_influences[i];
            SetBindPose(influence, bone);
            InfluenceSet set;
            set.hardware = hardware;
            if (!hardware)
                for (const MeshInfluenceList& list : bone.lists)
                    // A group naming a chunk the mesh does not have is left out.
                    if (list.chunk < chunkCount)
                        set.groups.push_back({list.chunk, list.entries});
            influence.sets.push_back(std::move(set));
            m_stamps.push_back(0);
        }
        LinkHierarchy();
        if (hardware)
            BindToChunks(chunkCount, chunks);
    }

    void InfluenceMesh::SetBindPose(Influence& influence, const MeshBone& bone)
    {
        influence.name = PooledString(bone.name.c_str());
        influence.parentName = PooledString(bone.parent.c_str());
        influence.bindPosition = Vector3(bone.position[0], bone.position[1], bone.position[2]);
        Matrix3 rotation;
        std::memcpy(rotation.m, bone.orientation, sizeof rotation.m);
        influence.bindRotation = Quaternion::FromMatrix3(rotation);
    }

    // Sets are pushed for every level, even when a bone has no lists for it, so that the index of
    // a set is always the level number that Update receives.
    void InfluenceMesh::BuildFromLevels(const std::vector<MeshBone>& bones,
                                        const std::vector<std::vector<std::vector<MeshInfluenceList>>>& boneLevels,
                                        const std::vector<LodChunkEntry>& levels)
    {
        m_influences.clear();
        m_influences.resize(bones.size());
        m_stamps.assign(levels.size(), 0);
        for (size_t i = 0; i < bones.size(); ++i)
        {
            Influence& influence = m_influences[i];
            SetBindPose(influence, bones[i]);
            for (size_t level = 0; level < levels.size(); ++level)
            {
                // A level without chunks counts as zero chunks, so the test below drops all its
                // lists.
                const uint32_t chunkCount = levels[level].chunks ? uint32_t(levels[level].chunks->items.size()) : 0;
                InfluenceSet set;
                set.hardware = levels[level].skinnable;
                if (!set.hardware && i < boneLevels.size() && level < boneLevels[i].size())
                    for (const MeshInfluenceList& list : boneLevels[i][level])
                        // A group naming a chunk the level does not have is left out.
                        if (list.chunk < chunkCount)
                            set.groups.push_back({list.chunk, list.entries});
                influence.sets.push_back(std::move(set));
            }
        }
        LinkHierarchy();
        for (const LodChunkEntry& level : levels)
            if (level.skinnable && level.chunks)
                BindToChunks(uint32_t(level.chunks->items.size()), level.chunks->items.data());
    }

    // Rebuilds the child lists and m_root from names alone, so it can be run again after the
    // influences are copied. A bone with an empty parent name becomes the root, the last such bone
    // if there are several. A bone whose parent name matches no other bone is linked nowhere, and
    // the walks from the root do not reach it.
    void InfluenceMesh::LinkHierarchy()
    {
        m_root = -1;
        for (Influence& influence : m_influences)
            influence.children.clear();
        for (size_t i = 0; i < m_influences.size(); ++i)
        {
            Influence& influence = m_influences[i];
            if (influence.parentName.IsEmpty())
            {
                m_root = int32_t(i);
                continue;
            }
            for (size_t j = 0; j < m_influences.size(); ++j)
                if (j != i && m_influences[j].name == influence.parentName)
                {
                    m_influences[j].children.push_back(uint32_t(i));
                    break;
                }
        }
    }

    // Gives the pose relative to the parent bone: the live node's if one is bound, otherwise the
    // mesh's bind pose, so a bone missing from the skeleton still carries its children along.
    void InfluenceMesh::PoseOf(const Influence& influence, Quaternion& rotation, Vector3& position) const
    {
        if (influence.node)
        {
            rotation = influence.node->GetOrientationQuaternion();
            position = influence.node->GetPosition();
        }
        else
        {
            rotation = influence.bindRotation;
            position = influence.bindPosition;
        }
    }

    // The nodes' pose at the time of this call becomes the bind pose, so the skeleton must stand
    // in it. The root is compared by name itself before its descendants are searched. A null root
    // releases the nodes, and later updates use the stored bind poses.
    void InfluenceMesh::BindSkeleton(Particle* root)
    {
        for (Influence& influence : m_influences)
        {
            influence.node = nullptr;
            if (!root)
                continue;
            influence.node = root->GetName() == influence.name ? root : root->FindDescendant(influence.name);
        }
        if (m_root >= 0)
            BindFrom(uint32_t(m_root), Matrix4(), 0);
    }

    void InfluenceMesh::BindFrom(uint32_t index, const Matrix4& parent, int depth)
    {
        if (depth > kInfluenceMaxDepth)
            return;
        Influence& influence = m_influences[index];
        Quaternion q;
        Vector3 t;
        PoseOf(influence, q, t);
        Matrix4 m = parent;
        m.MultiplyInPlace(InfluenceLocalMatrix(q, t));
        if (influence.node)
        {
            // Inverse of the bone's accumulated matrix at bind time. A bone bound at x = 5 and
            // later posed at x = 7, without rotation, gives a palette matrix that moves by 2, so a
            // vertex at x = 6 lands at 8.
            influence.inverseBind = m;
            influence.inverseBind.Invert();
        }
        for (uint32_t child : influence.children)
            BindFrom(child, m, depth + 1);
    }

    // A record's key is the index of an influence; keys beyond the influences are left as they
    // are. The loop runs over a copy of the records, so writing through SetUserData cannot disturb
    // the iteration.
    void InfluenceMesh::BindToChunks(uint32_t chunkCount, GeometryChunk* const* chunks)
    {
        for (uint32_t c = 0; c < chunkCount; ++c)
        {
            GeometryChunk* chunk = chunks[c];
            if (!chunk)
                continue;
            // Only the entries the chunk's vertices name: the program has room for the mesh's palette, not
            // for every bone of the mesh on every chunk.
            for (const GeometryChunk::UserData& record : std::vector<GeometryChunk::UserData>(chunk->GetUserData()))
                if (record.key < m_influences.size())
                    chunk->SetUserData(record.key, m_influences[record.key].matrix.m, 16);
        }
    }

    // Zeroes the positions that SoftwareFrom then adds to; without it each update would pile onto
    // the last one. Hardware sets return early because their positions must stay for the vertex
    // program.
    void InfluenceMesh::ClearPositions(uint32_t chunkCount, GeometryChunk* const* chunks, uint32_t set)
    {
        if (m_influences.empty() || set >= m_influences[0].sets.size() || m_influences[0].sets[set].hardware)
            return;
        for (uint32_t c = 0; c < chunkCount; ++c)
        {
            GeometryChunk* chunk = chunks[c];
            // Chunks the mesh does not skin keep their positions.
            if (!chunk || !(chunk->GetFlags() & kSoftwareSkinnedChunk))
                continue;
            ComponentAccess p = chunk->GetComponentForWrite(kVcPosition);
            if (!p.data)
                continue;
            // Only the 12 bytes of the three position floats are cleared in each vertex; stepping
            // by the stride leaves its other components intact.
            for (uint32_t v = 0; v < chunk->GetVertexCount(); ++v)
                std::memset(p.data + size_t(v) * p.stride, 0, 12);
            chunk->MarkChanged(true);
        }
    }

    // Clearing must come before the software walk, and the hardware walk before the palettes are
    // bound. Stamps are kept per set: a second call with stamp 41 and set 0 returns at once, while
    // stamp 41 with set 1 still skins that set.
    void InfluenceMesh::Update(uint32_t chunkCount, GeometryChunk* const* chunks, uint32_t stamp, uint32_t set)
    {
        if (m_influences.empty() || m_root < 0 || set >= m_influences[0].sets.size())
            return;
        if (set >= m_stamps.size())
            m_stamps.resize(set + 1, 0);
        if (stamp != 0 && m_stamps[set] == stamp)
            return;
        m_stamps[set] = stamp;
        ClearPositions(chunkCount, chunks, set);
        if (m_influences[0].sets[set].hardware)
        {
            HardwareFrom(uint32_t(m_root), Matrix4(), 0);
            BindToChunks(chunkCount, chunks);
        }
        else
            SoftwareFrom(uint32_t(m_root), Matrix3(), Vector3(), chunkCount, chunks, set, 0);
    }

    // Children receive the plain accumulated pose m, not influence.matrix, because the inverse
    // bind belongs to this bone alone and would distort everything below it.
    void InfluenceMesh::HardwareFrom(uint32_t index, const Matrix4& parent, int depth)
    {
        if (depth > kInfluenceMaxDepth)
            return;
        Influence& influence = m_influences[index];
        Quaternion q;
        Vector3 t;
        PoseOf(influence, q, t);
        Matrix4 m = parent;
        m.MultiplyInPlace(InfluenceLocalMatrix(q, t));
        for (uint32_t child : influence.children)
            HardwareFrom(child, m, depth + 1);
        influence.matrix = m;
        if (influence.node)
            influence.matrix.MultiplyInPlace(influence.inverseBind);
    }

    // Adds this bone's share to each vertex it influences, then descends. The record vectors are
    // in the bone's own space, so the accumulated rotation and translation apply directly and no
    // inverse bind is needed.
    void InfluenceMesh::SoftwareFrom(uint32_t index, const Matrix3& rotation, const Vector3& translation,
                                     uint32_t chunkCount, GeometryChunk* const* chunks, uint32_t set, int depth)
    {
        if (depth > kInfluenceMaxDepth)
            return;
        const Influence& influence = m_influences[index];
        Quaternion q;
        Vector3 t;
        PoseOf(influence, q, t);
        Matrix3 r;
        q.ToMatrix3(r);
        // The child's offset is turned by the parent's rotation before the parent's translation is
        // added, so the rotation passed in has to be the parent's, not the R computed below.
        const Vector3 T = InfluenceTimes(rotation, t) + translation;
        Matrix3 R = rotation;
        R.MultiplyInPlace(r);
        if (set < influence.sets.size())
            for (const InfluenceGroup& group : influence.sets[set].groups)
            {
                if (group.chunk >= chunkCount || !chunks[group.chunk])
                    continue;
                GeometryChunk* chunk = chunks[group.chunk];
                // Must match the test in ClearPositions: adding to a chunk that was not cleared
                // would shift its vertices further with every update.
                if (!(chunk->GetFlags() & kSoftwareSkinnedChunk))
                    continue;
                ComponentAccess p = chunk->GetComponentForWrite(kVcPosition);
                if (!p.data)
                    continue;
                const uint32_t count = chunk->GetVertexCount();
                for (const MeshVertexWeight& record : group.records)
                {
                    // Vertex numbers come from the mesh data, so one past the chunk's end is
                    // skipped rather than written outside its buffer.
                    if (record.vertex >= count)
                        continue;
                    const Vector3 local(record.vector[0], record.vector[1], record.vector[2]);
                    const Vector3 moved = InfluenceTimes(R, local) + T;
                    float* at = reinterpret_cast<float*>(p.data + size_t(record.vertex) * p.stride);
                    float xyz[3];
                    std::memcpy(xyz, at, 12);
                    // The vertex is complete only after all its bones have been visited: with
                    // weights 0.75 and 0.25 and moved x values of 4 and 8, it goes from 0 to 3 and
                    // then to 5.
                    xyz[0] += record.weight * moved.x;
                    xyz[1] += record.weight * moved.y;
                    xyz[2] += record.weight * moved.z;
                    std::memcpy(at, xyz, 12);
                }
            }
        for (uint32_t child : influence.children)
            SoftwareFrom(child, R, T, chunkCount, chunks, set, depth + 1);
    }

    // The influences are copied whole, node pointers included, so the copy follows the same
    // skeleton until its own BindSkeleton. Linking again sets the copy's m_root, which is not
    // copied, and zeroed stamps let its first Update skin.
    void InfluenceMesh::CopyTo(InfluenceMesh& other) const
    {
        other.m_influences = m_influences;
        other.LinkHierarchy();
        other.m_stamps.assign(m_stamps.size(), 0);
    }
}
