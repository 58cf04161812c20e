/*
 * Edits the vertices, indices and face normals of a piece of geometry and can draw them as debug
 * lines. Index and face normal arrays may be shared between chunks after CopyTo, so code that
 * writes into them in place must first make them unique. The interpolating and projecting methods
 * only work out weights; they end in Transfer, which checks the vertex numbers, blends the
 * requested components and marks the chunk changed. Components are found by kind through the
 * layout type, so two chunks with different layouts can still exchange the components they have in
 * common.
 */
#include "Qov/RenderSystem/GeometryChunk.h"

#include "Qov/KernelStandard/Math/RayTriangleBarycentric.h"

#include "Qov/RenderSystem/Display.h"
#include "Qov/RenderSystem/VertexType.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Qov
{
    namespace
    {
        // Copy on write: the array is duplicated only while another holder shares it, so a sole
        // owner keeps its storage and its pointers stay valid.
        template <class T>
        void MakeUnique(SharedArray<T>& array)
        {
            if (array.ShareCount() > 1)
                array = SharedArray<T>::Create(array.Data(), array.Count());
        }

        // Moves the first min(old, n) elements into a new array and leaves other holders of the
        // old one untouched. At least one element is allocated, so with n = 0 the array still has
        // storage and its Count() is 1; the chunk's own count is the one to trust.
        template <class T>
        void Resize(SharedArray<T>& array, uint32_t n)
        {
            SharedArray<T> fresh = SharedArray<T>::Create(std::max(n, 1u));
            uint32_t keep = std::min(array.Count(), n);
            if (keep)
                std::memcpy(fresh.Data(), array.Data(), keep * sizeof(T));
            array = fresh;
        }

        // Replaces the bits of `mask` in every packed colour word with those of `bits`.
        void ReplaceColourBits(const ComponentAccess& colour, uint32_t count, uint32_t mask, uint32_t bits)
        {
            // The words are copied with memcpy because a layout need not align them, and the
            // offset is computed in 64 bits so that a large vertex number times the stride cannot
            // wrap. The given bits must lie inside the mask, as they are merged in unmasked.
            for (uint32_t v = 0; v < count; ++v)
            {
                uint32_t word = 0;
                std::memcpy(&word, colour.data + uint64_t(v) * colour.stride, 4);
                word = (word & ~mask) | bits;
                std::memcpy(colour.data + uint64_t(v) * colour.stride, &word, 4);
            }
        }

        float Distance(const float* a, const float* b)
        {
            float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
            return std::sqrt(dx * dx + dy * dy + dz * dz);
        }
    }

    GeometryChunk::GeometryChunk() = default;

    // The vertex count is also the initial capacity. Index and face normal arrays are made only
    // for counts above zero and are otherwise left null, which later code has to test for; a face
    // takes three floats.
    GeometryChunk::GeometryChunk(uint32_t vertexCount, uint32_t primitiveCount, uint32_t indexCount,
                                 uint32_t faceCount, uint32_t flags)
        : m_flags(flags), m_vertexCount(vertexCount), m_vertexCapacity(vertexCount), m_primitiveCount(primitiveCount),
          m_indexCount(indexCount), m_faceCount(faceCount)
    {
        if (indexCount)
            m_indices = SharedArray<uint16_t>::Create(indexCount);
        if (faceCount)
            m_faceNormals = SharedArray<float>::Create(faceCount * 3);
    }

    GeometryChunk::~GeometryChunk() = default;

    // The lowest set bit among bits 0 to 4 of the flags decides, and its kind is the bit number
    // plus one: flags 4 has bit 2 set and gives 3, triangles, while flags 6 stops at bit 1 and
    // gives 2, a line strip. With none of the five bits set the chunk is points.
    int32_t GeometryChunk::GetPrimitiveKind() const
    {
        for (int32_t bit = 0; bit < 5; ++bit)
            if (m_flags & (1u << bit))
                return bit + 1;
        return kPrimPoints;
    }

    // Gives the byte offset inside a vertex, or -1 when there is no layout type; callers treat a
    // negative offset as a missing component.
    int32_t GeometryChunk::FindComponent(int32_t kind) const
    {
        const VertexType* type = GetLayoutType();
        return type ? type->FindComponentOffset(kind) : -1;
    }

    // For reading: the pointer may lead into data that is not this chunk's alone, so writers go
    // through GetComponentForWrite. A missing component or missing vertex data gives an access
    // with null data, which callers must check.
    ComponentAccess GeometryChunk::GetComponent(int32_t kind)
    {
        int32_t offset = FindComponent(kind);
        uint8_t* data = GetVertexData();
        if (offset < 0 || !data)
            return {};
        return {GetStride(), data + offset};
    }

    ComponentAccess GeometryChunk::GetComponentForWrite(int32_t kind)
    {
        int32_t offset = FindComponent(kind);
        // Write access is requested only once the component is known to exist, so asking for an
        // absent one leaves the vertex data as it is.
        uint8_t* data = offset < 0 ? nullptr : GetVertexDataForWrite();
        if (!data)
            return {};
        return {GetStride(), data + offset};
    }

    void GeometryChunk::MakeIndicesUnique() { MakeUnique(m_indices); }
    void GeometryChunk::MakeFaceNormalsUnique() { MakeUnique(m_faceNormals); }

    // The pointer is good until the index array is next replaced, as SetIndexCount does even when
    // the count stays the same.
    uint16_t* GeometryChunk::GetIndicesForWrite()
    {
        MakeIndicesUnique();
        return m_indices.Data();
    }

    void GeometryChunk::SetIndexCount(uint32_t n)
    {
        // The index buffer goes first, since it belongs to the indices that are about to be
        // replaced.
        ReleaseIndexBuffer();
        Resize(m_indices, n);
        m_indexCount = n;
    }

    void GeometryChunk::SetFaceCount(uint32_t n)
    {
        SharedArray<float> fresh = SharedArray<float>::Create(std::max(n, 1u) * 3);
        // The count kept comes from m_faceCount and not from the array, because the array has room
        // for one face even when the chunk has none. Going from 4 faces to 6 copies 12 floats into
        // an array of 18.
        uint32_t keep = std::min(m_faceCount, n);
        if (keep && !m_faceNormals.IsNull())
            std::memcpy(fresh.Data(), m_faceNormals.Data(), keep * 3 * sizeof(float));
        m_faceNormals = fresh;
        m_faceCount = n;
    }

    // Returns the position of the entry with this key. A new entry starts with an empty block,
    // which SetUserData fills later.
    int32_t GeometryChunk::FindOrAddUserData(uint32_t key)
    {
        for (size_t i = 0; i < m_userData.size(); ++i)
            if (m_userData[i].key == key)
                return static_cast<int32_t>(i);
        m_userData.push_back({{}, key});
        return static_cast<int32_t>(m_userData.size() - 1);
    }

    // Replaces the whole block of an existing key and returns false for an unknown one, so the key
    // must have been added with FindOrAddUserData before.
    bool GeometryChunk::SetUserData(uint32_t key, const float* data, uint32_t count)
    {
        for (UserData& u : m_userData)
            if (u.key == key)
            {
                u.block.assign(data, data + count);
                return true;
            }
        return false;
    }

    // The alpha is remembered even when the layout has no colour component.
    void GeometryChunk::SetVertexAlpha(Display& display, float alpha)
    {
        m_alpha = alpha;
        ComponentAccess colour = GetComponentForWrite(kVcColour);
        // Packing full alpha over black yields the mask of the alpha bits in whatever channel
        // order the display uses. With alpha in the top byte the mask is 0xFF000000, and setting
        // alpha 0 turns 0x80112233 into 0x00112233.
        uint32_t clear = display.PackColour({0, 0, 0, 1});
        uint32_t set = display.PackColour({0, 0, 0, alpha});
        if (colour.data)
            ReplaceColourBits(colour, m_vertexCount, clear, set);
        MarkChanged(true);
    }

    // Overwrites the vertex colours with the light that does not depend on direction, and only in
    // chunks flagged as lit on the processor. Running it again starts afresh instead of adding up.
    void GeometryChunk::ApplyAmbientLighting(Display& display, const DisplayMaterial& material, const Colour& ambient)
    {
        if (!(m_flags & kLitOnProcessor))
            return;
        ComponentAccess colour = GetComponentForWrite(kVcColour);
        if (!colour.data)
            return;
        // Material ambient 0.5 under ambient light 0.4 with emissive 0.1 gives 0.5 * 0.4 + 0.1 =
        // 0.3 for a channel. The mask built from white without alpha leaves the alpha set by
        // SetVertexAlpha in place.
        Colour c{material.ambient.r * ambient.r + material.emissive.r,
                 material.ambient.g * ambient.g + material.emissive.g,
                 material.ambient.b * ambient.b + material.emissive.b, 0};
        uint32_t mask = display.PackColour({1, 1, 1, 0});
        uint32_t packed = display.PackColour(c) & mask;
        ReplaceColourBits(colour, m_vertexCount, mask, packed);
        MarkChanged(true);
    }

    // Writes the weighted sum of the source vertices into one target vertex, component by
    // component. The weights are used as given and need not add up to 1. Nothing is written when
    // the target or one of the sources is out of range, and kinds that are missing on either side
    // or differ in format or count are skipped.
    void GeometryChunk::Transfer(GeometryChunk& source, const uint32_t* sources, int sourceCount,
                                 const float* weights, uint32_t target, const std::vector<int32_t>& kinds)
    {
        const VertexType* mine = GetLayoutType();
        const VertexType* theirs = source.GetLayoutType();
        if (!mine || !theirs || target >= m_vertexCount)
            return;
        for (int i = 0; i < sourceCount; ++i)
            if (sources[i] >= source.m_vertexCount)
                return;
        // The writable pointer is fetched before the source pointer: when source is this same
        // chunk, a write access that replaces the storage would otherwise leave the source pointer
        // on the old data.
        uint8_t* to = GetVertexDataForWrite();
        const uint8_t* from = source.GetVertexData();
        for (int32_t kind : kinds)
        {
            const VertexComponent* a = mine->FindComponent(kind);
            const VertexComponent* b = theirs->FindComponent(kind);
            if (!a || !b || a->format != b->format || a->count != b->count)
                continue;
            uint8_t* out = to + uint64_t(target) * GetStride() + a->offset;
            if (a->format == kVfPackedColour)
            {
                float sum = 0;
                for (int i = 0; i < sourceCount; ++i)
                {
                    uint32_t word = 0;
                    std::memcpy(&word, from + uint64_t(sources[i]) * source.GetStride() + b->offset, 4);
                    sum += static_cast<float>(word) * weights[i];
                }
                // Clamped before the cast, because converting a float outside the range of
                // uint32_t is undefined. The upper limit rounds to 2 to the power of 32 as a
                // float, so every sum below it fits.
                uint32_t result = sum <= 0 ? 0 : sum >= 4294967295.0f ? 0xFFFFFFFFu : static_cast<uint32_t>(sum);
                std::memcpy(out, &result, 4);
            }
            else if (a->format == kVfFloat)
            {
                for (int32_t j = 0; j < a->count; ++j)
                {
                    // Each float is summed completely before it is stored, so the target may
                    // itself be one of the sources.
                    float sum = 0;
                    for (int i = 0; i < sourceCount; ++i)
                    {
                        float value = 0;
                        std::memcpy(&value, from + uint64_t(sources[i]) * source.GetStride() + b->offset + 4 * j, 4);
                        sum += value * weights[i];
                    }
                    std::memcpy(out + 4 * j, &sum, 4);
                }
            }
        }
        MarkChanged(true);
    }

    // Goes through Transfer with one source of weight 1, so a vertex out of range is left out
    // while the others are still copied. Vertices are handled in ascending order: copying 0 to 2
    // onto 1 to 3 within one chunk would spread vertex 0 over all three targets.
    void GeometryChunk::CopyVertices(GeometryChunk& source, uint32_t firstSource, uint32_t firstTarget, uint32_t count,
                                     const std::vector<int32_t>& kinds)
    {
        const float one = 1.0f;
        for (uint32_t i = 0; i < count; ++i)
        {
            uint32_t s = firstSource + i;
            Transfer(source, &s, 1, &one, firstTarget + i, kinds);
        }
    }

    // Takes the weight from the distance to a, so the position has to lie on the edge between a
    // and b. With a at x = 0, b at x = 10 and the position at x = 2.5, t is 0.25 and the weights
    // are 0.75 for a and 0.25 for b.
    void GeometryChunk::InterpolateAlongEdge(GeometryChunk& source, uint32_t a, uint32_t b, uint32_t target,
                                             const float position[3], const std::vector<int32_t>& kinds)
    {
        ComponentAccess pos = source.GetComponent(kVcPosition);
        if (!pos.data || a >= source.m_vertexCount || b >= source.m_vertexCount)
            return;
        float pa[3], pb[3];
        std::memcpy(pa, pos.data + uint64_t(a) * pos.stride, sizeof pa);
        std::memcpy(pb, pos.data + uint64_t(b) * pos.stride, sizeof pb);
        float t = 0;
        // An exact match with an end is taken without any division, so rounding cannot push t off
        // 0 or 1.
        if (std::memcmp(position, pa, sizeof pa) == 0)
            t = 0;
        else if (std::memcmp(position, pb, sizeof pb) == 0)
            t = 1;
        else
        {
            float length = Distance(pb, pa);
            // An edge of no length has no direction to measure along, so vertex a is used alone.
            t = length > 0 ? Distance(position, pa) / length : 0;
        }
        // Weighted so that the ends reproduce their vertices exactly.
        uint32_t sources[2] = {a, b};
        float weights[2] = {1 - t, t};
        Transfer(source, sources, 2, weights, target, kinds);
    }

    // Takes two floats for each target vertex, the weight of a and then that of b; target first +
    // i uses the pair at 2 * i.
    void GeometryChunk::InterpolateEdgeRange(GeometryChunk& source, uint32_t a, uint32_t b, const float* weightPairs,
                                             uint32_t first, uint32_t count, const std::vector<int32_t>& kinds)
    {
        uint32_t sources[2] = {a, b};
        for (uint32_t i = 0; i < count; ++i)
            Transfer(source, sources, 2, weightPairs + 2 * i, first + i, kinds);
    }

    // The weights come in groups of three, in the order a, b, c, so the array must hold 3 * count
    // floats.
    void GeometryChunk::InterpolateInTriangleRange(GeometryChunk& source, uint32_t a, uint32_t b, uint32_t c,
                                                   const float* weights, uint32_t first, uint32_t count,
                                                   const std::vector<int32_t>& kinds)
    {
        uint32_t sources[3] = {a, b, c};
        for (uint32_t i = 0; i < count; ++i)
            Transfer(source, sources, 3, weights + 3 * i, first + i, kinds);
    }

    // A single source with one factor for each target: a float component of 4 with factors 0.5 and
    // 2 gives 2 and 8 in two successive vertices.
    void GeometryChunk::ScaleVertexRange(GeometryChunk& source, uint32_t a, const float* factors, uint32_t first,
                                         uint32_t count, const std::vector<int32_t>& kinds)
    {
        for (uint32_t i = 0; i < count; ++i)
            Transfer(source, &a, 1, factors + i, first + i, kinds);
    }

    // Gives every vertex of this chunk the components of the edge point that matches its own
    // distance from a, which makes this chunk's positions an input that must be set beforehand.
    void GeometryChunk::ProjectOntoEdge(GeometryChunk& source, uint32_t a, uint32_t b,
                                        const std::vector<int32_t>& kinds)
    {
        ComponentAccess from = source.GetComponent(kVcPosition);
        ComponentAccess to = GetComponent(kVcPosition);
        if (!from.data || !to.data || a >= source.m_vertexCount || b >= source.m_vertexCount)
            return;
        float pa[3], pb[3];
        std::memcpy(pa, from.data + uint64_t(a) * from.stride, sizeof pa);
        std::memcpy(pb, from.data + uint64_t(b) * from.stride, sizeof pb);
        float length = Distance(pb, pa);
        // The weights of all vertices are collected before the first write, so the position
        // pointer is no longer needed when the transfers ask for writable data and may change the
        // positions.
        std::vector<float> pairs;
        pairs.reserve(2 * uint64_t(m_vertexCount));
        for (uint32_t v = 0; v < m_vertexCount; ++v)
        {
            float p[3];
            std::memcpy(p, to.data + uint64_t(v) * to.stride, sizeof p);
            float t = 0;
            if (std::memcmp(p, pa, sizeof p) == 0)
                t = 0;
            else if (std::memcmp(p, pb, sizeof p) == 0)
                t = 1;
            else
                t = length > 0 ? Distance(p, pa) / length : 0;
            pairs.push_back(1 - t);
            pairs.push_back(t);
        }
        InterpolateEdgeRange(source, a, b, pairs.data(), 0, m_vertexCount, kinds);
    }

    // Gives each vertex of this chunk the source triangle's components, weighted by where the
    // vertex falls inside the triangle when looked at along the triangle's normal.
    void GeometryChunk::ProjectIntoTriangle(GeometryChunk& source, uint32_t a, uint32_t b, uint32_t c,
                                            const std::vector<int32_t>& kinds)
    {
        ComponentAccess from = source.GetComponent(kVcPosition);
        ComponentAccess to = GetComponent(kVcPosition);
        if (!from.data || !to.data || a >= source.m_vertexCount || b >= source.m_vertexCount ||
            c >= source.m_vertexCount)
            return;
        auto read = [](const ComponentAccess& access, uint32_t index) {
            float p[3];
            std::memcpy(p, access.data + uint64_t(index) * access.stride, sizeof p);
            return Vector3(p[0], p[1], p[2]);
        };
        const Vector3 pa = read(from, a), pb = read(from, b), pc = read(from, c);
        // The length of this cross product is twice the triangle's area: corners (0,0,0), (1,0,0)
        // and (0,1,0) give (0,0,1). A length of zero means the corners lie on one line and no
        // weights exist, so the vertices stay as they are.
        Vector3 normal = (pa - pb).Cross(pb - pc);
        const float length = normal.Length();
        if (length == 0)
            return;
        normal = normal * (1.0f / length);
        for (uint32_t v = 0; v < m_vertexCount; ++v)
        {
            const Vector3 w = RayTriangleBarycentric(pa, pb, pc, read(to, v), normal);
            const float weights[3] = {w.x, w.y, w.z};
            InterpolateInTriangleRange(source, a, b, c, weights, v, 1, kinds);
        }
    }

    // The bits of the debug switches choose what is drawn: 1 triangle edges, 2 vertex normals, 4
    // face normals, 8 the axes. Without switches it returns before touching any display state.
    void GeometryChunk::DrawDebug(Display& display)
    {
        uint32_t switches = display.GetDebugSwitches();
        if (!switches)
            return;
        struct LineVertex
        {
            float x, y, z;
            uint32_t colour;
        };
        // The lines are handed over as raw memory, so the struct has to match the vertex layout
        // chosen by the index below byte for byte.
        static_assert(sizeof(LineVertex) == 16, "the layout \"PC\" is 16 bytes");
        constexpr int kLayoutPC = 3;
        std::vector<LineVertex> lines;
        // Two vertices make one line. The list is emptied after drawing so that the next group
        // starts clean with its own lines.
        auto flush = [&] {
            if (!lines.empty())
                display.DrawThroughVertexType(kLayoutPC, kPrimLines, static_cast<uint32_t>(lines.size() / 2),
                                              lines.data(), static_cast<uint32_t>(lines.size()));
            lines.clear();
        };
        auto line = [&](const float* from, const float* to, uint32_t colour) {
            lines.push_back({from[0], from[1], from[2], colour});
            lines.push_back({to[0], to[1], to[2], colour});
        };
        // Lighting and texturing are remembered and switched off so that the lines show their
        // plain colours; the end of the method puts both back, so a return in between would leave
        // them off.
        bool lighting = (display.GetContext()->flagsB & Display::DisplayContext::kLighting) != 0;
        bool texturing = display.IsTextureEnabled();
        display.EnableLightingCached(false);
        display.EnableTextureCached(false);
        ComponentAccess pos = GetComponent(kVcPosition);
        // Must be called only after pos.data and the vertex number have been checked, as it reads
        // three floats without a test.
        auto position = [&](uint32_t v, float* out) { std::memcpy(out, pos.data + uint64_t(v) * pos.stride, 12); };
        const uint16_t* indices = m_indices.Data();
        bool triangles = GetPrimitiveKind() == kPrimTriangles;
        if ((switches & 1) && pos.data && indices && triangles)
        {
            uint32_t grey = display.PackColour({0.8f, 0.8f, 0.8f, 1});
            // Both limits are needed because the primitive count and the index count are set
            // separately; the second one keeps a whole index triple inside the array.
            for (uint32_t t = 0; t < m_primitiveCount && 3 * t + 2 < m_indexCount; ++t)
                for (int e = 0; e < 3; ++e)
                {
                    // The modulo closes the triangle: the edges run from corner 0 to 1, 1 to 2 and
                    // 2 to 0.
                    uint32_t i0 = indices[3 * t + e], i1 = indices[3 * t + (e + 1) % 3];
                    if (i0 >= m_vertexCount || i1 >= m_vertexCount)
                        continue;
                    float p0[3], p1[3];
                    position(i0, p0);
                    position(i1, p1);
                    line(p0, p1, grey);
                }
            flush();
        }
        ComponentAccess normal = GetComponent(kVcNormal);
        float length = display.GetDebugNormalLength();
        if ((switches & 2) && pos.data && normal.data)
        {
            uint32_t blue = display.PackColour({0.4f, 0.4f, 1.0f, 1});
            for (uint32_t v = 0; v < m_vertexCount; ++v)
            {
                float p[3], n[3];
                position(v, p);
                std::memcpy(n, normal.data + uint64_t(v) * normal.stride, 12);
                // The normal is scaled by the display's debug length, so a unit normal is drawn
                // exactly that long.
                float end[3] = {p[0] + n[0] * length, p[1] + n[1] * length, p[2] + n[2] * length};
                line(p, end, blue);
            }
            flush();
        }
        const float* faces = m_faceNormals.Data();
        // Flag 4 is the bit that GetPrimitiveKind reads as triangles; the loop relies on it, as it
        // takes face f to be the index triple starting at 3 * f.
        if ((switches & 4) && (m_flags & 4) && faces && pos.data && indices)
        {
            uint32_t grey = display.PackColour({0.6f, 0.6f, 0.6f, 1});
            for (uint32_t f = 0; f < m_faceCount && 3 * f + 2 < m_indexCount; ++f)
            {
                float c[3] = {0, 0, 0};
                bool valid = true;
                for (int k = 0; k < 3 && valid; ++k)
                {
                    uint32_t i = indices[3 * f + k];
                    valid = i < m_vertexCount;
                    float p[3] = {};
                    if (valid)
                        position(i, p);
                    // Adding a third of each corner gives the centre of the face, where its normal
                    // starts.
                    for (int j = 0; j < 3; ++j)
                        c[j] += p[j] / 3;
                }
                if (!valid)
                    continue;
                const float* n = faces + 3 * uint64_t(f);
                float end[3] = {c[0] + n[0] * length, c[1] + n[1] * length, c[2] + n[2] * length};
                line(c, end, grey);
            }
            flush();
        }
        if (switches & 8)
        {
            float origin[3] = {0, 0, 0};
            // The axes scale with the normals: a normal length of 0.5 makes them 25 long, drawn
            // red for x, green for y and blue for z.
            float axis = 50 * length;
            float ends[3][3] = {{axis, 0, 0}, {0, axis, 0}, {0, 0, axis}};
            Colour colours[3] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
            for (int k = 0; k < 3; ++k)
                line(origin, ends[k], display.PackColour(colours[k]));
            flush();
        }
        display.EnableLightingCached(lighting);
        display.EnableTextureCached(texturing);
    }

    // Hands over counts and flags and shares the index and face normal arrays instead of
    // duplicating them; the MakeUnique calls separate the chunks on the first in-place write. The
    // vertex data itself is not passed on here, although its count and capacity are.
    void GeometryChunk::CopyTo(GeometryChunk& other) const
    {
        other.m_alpha = m_alpha;
        other.m_storedValue = m_storedValue;
        other.m_flags = m_flags;
        other.m_vertexCount = m_vertexCount;
        other.m_vertexCapacity = m_vertexCapacity;
        other.m_primitiveCount = m_primitiveCount;
        other.m_indexCount = m_indexCount;
        other.m_faceCount = m_faceCount;
        other.m_indices = m_indices;
        other.m_faceNormals = m_faceNormals;
        other.m_third = m_third;
        // Only the keys are carried over, each with an empty block, so the values have to be set
        // again on the other chunk.
        for (const UserData& u : m_userData)
            other.m_userData.push_back({{}, u.key});
    }
}
