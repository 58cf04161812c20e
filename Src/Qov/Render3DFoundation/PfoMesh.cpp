#include "Qov/Render3DFoundation/PfoMesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace Qov
{
    namespace
    {
        class PfoCursor
        {
        public:
            PfoCursor(const uint8_t* bytes, size_t size) : m_at(bytes), m_left(size) {}

            uint64_t Left() const { return m_left; }
            bool Int(int32_t& out)
            {
                if (m_left < 4)
                    return false;
                out = int32_t(uint32_t(m_at[0]) | uint32_t(m_at[1]) << 8 | uint32_t(m_at[2]) << 16 |
                              uint32_t(m_at[3]) << 24);
                Skip(4);
                return true;
            }
            // The caller has checked the bytes are there.
            float Float()
            {
                const uint32_t bits = uint32_t(m_at[0]) | uint32_t(m_at[1]) << 8 | uint32_t(m_at[2]) << 16 |
                                      uint32_t(m_at[3]) << 24;
                float out;
                std::memcpy(&out, &bits, 4);
                Skip(4);
                return out;
            }

        private:
            void Skip(size_t n)
            {
                m_at += n;
                m_left -= n;
            }
            const uint8_t* m_at;
            size_t m_left;
        };

        // A vertex's place and texture coordinates, compared as floats compare (0 and -0 alike); null for NaN,
        // which equals nothing.
        struct SeamKey
        {
            uint32_t bits[5];
            bool operator==(const SeamKey& o) const { return std::memcmp(bits, o.bits, sizeof bits) == 0; }
        };
        struct SeamKeyHash
        {
            size_t operator()(const SeamKey& k) const
            {
                uint64_t h = 1469598103934665603ull;
                for (uint32_t b : k.bits)
                    h = (h ^ b) * 1099511628211ull;
                return size_t(h);
            }
        };
        bool MakeSeamKey(const PfoVertex& vertex, SeamKey& key)
        {
            const float f[5] = {vertex.position.x, vertex.position.y, vertex.position.z, vertex.u, vertex.v};
            for (int i = 0; i < 5; ++i)
            {
                if (std::isnan(f[i]))
                    return false;
                const float plain = f[i] + 0.0f;
                std::memcpy(&key.bits[i], &plain, 4);
            }
            return true;
        }
        using SeamIndex = std::unordered_map<SeamKey, uint16_t, SeamKeyHash>;
        // Keeps the first (lowest) vertex of each key, as a search from the front would find.
        void RememberSeamVertex(SeamIndex& seams, const PfoVertex& vertex, uint16_t index)
        {
            SeamKey key;
            if (MakeSeamKey(vertex, key))
            {
                auto [at, added] = seams.emplace(key, index);
                if (!added && index < at->second)
                    at->second = index;
            }
        }

        // Scales the vector to length 1; false (the vector left as it is) when it has no direction a float can
        // hold: zero, or a component past the float range or NaN. The squares of the components underflow to
        // denormals or zero below about 1e-19 and overflow above about 1e19, so the length is taken of the vector
        // first divided by its largest component, which keeps its direction.
        bool Normalise(Vector3& v)
        {
            if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z))
                return false;
            const float largest = std::max({std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)});
            if (largest == 0.0f)
                return false;
            Vector3 scaled(v.x / largest, v.y / largest, v.z / largest);
            scaled *= 1.0f / scaled.Length();
            v = scaled;
            return true;
        }

        bool Fail(PfoMesh& mesh, std::string& fault, const char* text)
        {
            mesh = PfoMesh();
            fault = text;
            return false;
        }
    }

    void PfoMesh::GetBounds(Vector3& low, Vector3& high) const
    {
        low = high = Vector3();
        for (size_t i = 0; i < vertices.size(); ++i)
        {
            const Vector3& p = vertices[i].position;
            if (i == 0)
            {
                low = high = p;
                continue;
            }
            low.Set(std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z));
            high.Set(std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z));
        }
    }

    bool ReadPfoMesh(const uint8_t* bytes, size_t size, PfoMesh& mesh, std::string& fault)
    {
        mesh = PfoMesh();
        PfoCursor in(bytes, size);
        int32_t V = 0;
        if (!in.Int(V) || V < 0)
            return Fail(mesh, fault, "no vertex count");
        if (uint64_t(V) * 12 > in.Left())
            return Fail(mesh, fault, "the vertex count is larger than the file");
        if (uint64_t(V) > kPfoMaxVertices)
            return Fail(mesh, fault, "more vertices than 16-bit indices reach");
        mesh.vertices.resize(size_t(V));
        for (PfoVertex& vertex : mesh.vertices)
        {
            const float x = in.Float(), y = in.Float(), z = in.Float();
            // The file is y-up; the scene is z-up.
            vertex.position.Set(x, -z, y);
        }
        int32_t T = 0;
        if (!in.Int(T) || T < 0)
            return Fail(mesh, fault, "no triangle count");
        // 12 bytes of corner indices and 24 of corner coordinates per triangle.
        if (uint64_t(T) * 36 > in.Left())
            return Fail(mesh, fault, "the triangle count is larger than the file");
        mesh.indices.resize(size_t(T) * 3);
        for (uint16_t& index : mesh.indices)
        {
            int32_t corner = 0;
            in.Int(corner);
            // Only the low 16 bits ever named a vertex.
            const uint32_t low = uint32_t(corner) & 0xFFFFu;
            if (low >= uint32_t(V))
                return Fail(mesh, fault, "a corner index beyond the vertices");
            index = uint16_t(low);
        }
        std::vector<float> cornerUV(size_t(T) * 6);
        for (float& f : cornerUV)
            f = in.Float();

        mesh.faceNormals.resize(size_t(T));
        for (size_t t = 0; t < size_t(T); ++t)
        {
            PfoVertex* corner[3];
            for (int k = 0; k < 3; ++k)
                corner[k] = &mesh.vertices[mesh.indices[t * 3 + k]];
            Vector3 n = (corner[1]->position - corner[0]->position).Cross(corner[2]->position - corner[0]->position);
            // A degenerate triangle has no direction to give its vertices.
            if (!Normalise(n))
                continue;
            mesh.faceNormals[t] = n;
            for (PfoVertex* vertex : corner)
                vertex->normal += n;
        }
        for (PfoVertex& vertex : mesh.vertices)
            Normalise(vertex.normal);

        // Texture seams: a vertex whose corners disagree on (u, v) is split, one vertex per distinct (u, v).
        SeamIndex seams;
        for (size_t c = 0; c < mesh.indices.size(); ++c)
        {
            const float u = cornerUV[c * 2], v = cornerUV[c * 2 + 1];
            uint16_t& index = mesh.indices[c];
            PfoVertex& vertex = mesh.vertices[index];
            if (vertex.u < 0.0f)
            {
                // A corner with a negative u leaves the vertex open to the next corner's coordinates.
                SeamKey before;
                if (MakeSeamKey(vertex, before))
                {
                    auto stale = seams.find(before);
                    if (stale != seams.end() && stale->second == index)
                        seams.erase(stale);
                }
                vertex.u = u;
                vertex.v = v;
                RememberSeamVertex(seams, vertex, index);
                continue;
            }
            if (vertex.u == u && vertex.v == v)
                continue;
            PfoVertex copy = vertex;
            copy.u = u;
            copy.v = v;
            SeamKey key;
            auto found = MakeSeamKey(copy, key) ? seams.find(key) : seams.end();
            if (found != seams.end())
            {
                index = found->second;
                continue;
            }
            if (mesh.vertices.size() >= kPfoMaxVertices)
                return Fail(mesh, fault, "the texture seams need more vertices than 16-bit indices reach");
            index = uint16_t(mesh.vertices.size());
            mesh.vertices.push_back(copy);
            RememberSeamVertex(seams, copy, index);
        }
        fault.clear();
        return true;
    }
}
