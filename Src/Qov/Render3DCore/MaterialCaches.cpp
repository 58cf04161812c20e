/*
 * Queues chunk draws while a view is gathered and replays them through the material's DrawChunk,
 * DrawChunks or DrawChunkTriangles when the queue is flushed. The opaque queue groups draws by
 * material, the cut-out queue keeps arrival order, and the blended queue files draws by eye
 * distance, using BlendPrimitiveWalk to sort or split chunks near the eye. Chunks, materials and
 * light lists are held as plain pointers while matrices are copied, so the pointed-to objects must
 * live until the draw. A blend flush empties its window; the other two queues keep their contents
 * until Reset or BeginView.
 */
#include "Qov/Render3DCore/MaterialCaches.h"

#include "Qov/RenderSystem/Display.h"
#include "Qov/RenderSystem/GeometryChunk.h"
#include "Qov/RenderSystem/VertexType.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Qov
{
    namespace
    {
        // How the blend cache walks a chunk of one primitive kind (the low five bits of its flags).
        struct BlendPrimitiveLayout
        {
            uint32_t verticesPer = 0; // 0: the kind gives no primitives
            int32_t listCode = 0;     // the display code of the plain list the cache builds
        };

        // Strips and fans share the layouts of plain lists because the cache writes out the
        // vertices of each primitive separately. A strip of 6 positions therefore becomes 4
        // triangles with 12 indices.
        BlendPrimitiveLayout BlendLayoutOf(uint32_t kind)
        {
            switch (kind)
            {
            case 0: return {1, kPrimPoints};
            case 1: case 2: return {2, kPrimLines};
            case 4: case 8: case 16: return {3, kPrimTriangles};
            default: return {};
            }
        }

        // The display's code for drawing a whole chunk of that kind.
        int32_t WholeChunkCode(uint32_t kind)
        {
            switch (kind)
            {
            case 1: return kPrimLines;
            case 2: return kPrimLineStrip;
            case 4: return kPrimTriangles;
            case 8: return kPrimTriangleStrip;
            case 16: return kPrimTriangleFan;
            default: return kPrimPoints;
            }
        }

        // Walks the primitives of a chunk by its indices, or by vertex numbers when it has none.
        class BlendPrimitiveWalk
        {
        public:
            // Takes raw pointers into the chunk, so the walk must not outlive it or a change to
            // its vertex or index storage.
            explicit BlendPrimitiveWalk(GeometryChunk& chunk)
                : m_kind(chunk.GetFlags() & GeometryChunk::kPrimitiveMask), m_layout(BlendLayoutOf(m_kind)),
                  m_indices(chunk.GetIndices()), m_vertexCount(chunk.GetVertexCount())
            {
                // The index count never exceeds the index block.
                m_positions = m_indices ? std::min<uint32_t>(chunk.GetIndexCount(), chunk.IndexArray().Count())
                                        : m_vertexCount;
                const uint32_t n = m_positions;
                switch (m_kind)
                {
                // The guards on n keep the unsigned subtraction from wrapping: a strip of 1
                // position gives 0 triangles, and one of 5 gives 3. A triangle list takes the
                // chunk's own primitive count instead, and Vertices rejects the ones that run past
                // the positions.
                case 0: m_count = n; break;
                case 1: m_count = n / 2; break;
                case 2: m_count = n > 0 ? n - 1 : 0; break;
                case 4: m_count = chunk.GetPrimitiveCount(); break;
                case 8: case 16: m_count = n > 1 ? n - 2 : 0; break;
                default: m_count = 0; break;
                }
                const ComponentAccess positions = chunk.GetComponent(kVcPosition);
                m_positionData = positions.data;
                m_positionStride = positions.stride;
                // Without positions there is no centroid to sort by. A count of zero also keeps
                // Centroid from reading through the null pointer.
                if (!m_positionData)
                    m_count = 0;
            }

            uint32_t Count() const { return m_count; }
            const BlendPrimitiveLayout& Layout() const { return m_layout; }

            // The vertices of primitive j, wound as a plain list; false when it leaves the indices or vertices.
            bool Vertices(uint32_t j, uint16_t out[3]) const
            {
                uint32_t p[3] = {0, 0, 0};
                switch (m_kind)
                {
                case 0: p[0] = j; break;
                case 1: p[0] = 2 * j; p[1] = 2 * j + 1; break;
                case 2: p[0] = j; p[1] = j + 1; break;
                case 4: p[0] = 3 * j; p[1] = 3 * j + 1; p[2] = 3 * j + 2; break;
                case 8:
                    // Odd triangles of a strip are reversed so that all keep the winding of the first.
                    p[0] = (j & 1) ? j + 2 : j;
                    // Triangle 0 reads positions 0, 1, 2 and triangle 1 reads 3, 2, 1. The middle
                    // position is the same either way, so swapping the two ends is enough to
                    // reverse the winding.
                    p[1] = j + 1;
                    p[2] = (j & 1) ? j : j + 2;
                    break;
                case 16: p[0] = 0; p[1] = j + 1; p[2] = j + 2; break;
                default: return false;
                }
                for (uint32_t v = 0; v < m_layout.verticesPer; ++v)
                {
                    // Stops a primitive count larger than the index list from reading past its
                    // end.
                    if (p[v] >= m_positions)
                        return false;
                    const uint32_t vertex = m_indices ? m_indices[p[v]] : p[v];
                    // The result is a 16-bit index, so a chunk without indices cannot address
                    // vertices above 65535 here; such primitives are refused rather than wrapped
                    // to a wrong vertex.
                    if (vertex >= m_vertexCount || vertex > 0xFFFFu)
                        return false;
                    out[v] = static_cast<uint16_t>(vertex);
                }
                return true;
            }

            // The vertices must come from a successful call of Vertices, which has checked their
            // range. That also guarantees a layout with at least one vertex, so the division below
            // is never by zero.
            void Centroid(const uint16_t* vertices, float out[3]) const
            {
                out[0] = out[1] = out[2] = 0.0f;
                for (uint32_t v = 0; v < m_layout.verticesPer; ++v)
                {
                    float position[3];
                    // Copied bytewise because the stride need not keep the floats aligned. The
                    // offset is computed in 64 bits so that a large vertex number times the stride
                    // does not overflow.
                    std::memcpy(position, m_positionData + uint64_t(vertices[v]) * m_positionStride, sizeof position);
                    out[0] += position[0];
                    out[1] += position[1];
                    out[2] += position[2];
                }
                const float scale = 1.0f / float(m_layout.verticesPer);
                out[0] *= scale;
                out[1] *= scale;
                out[2] *= scale;
            }

        private:
            uint32_t m_kind;
            BlendPrimitiveLayout m_layout;
            const uint16_t* m_indices;
            uint32_t m_vertexCount;
            uint32_t m_positions = 0;
            uint32_t m_count = 0;
            const uint8_t* m_positionData = nullptr;
            uint32_t m_positionStride = 0;
        };

        // The eye (the origin of eye space) in the chunk's own coordinates.
        void EyeInObjectSpace(const Matrix4& m, float eye[3])
        {
            // Applies the transposed rotation to the negated translation, which inverts a matrix
            // that has unit, perpendicular axes. With no rotation and a translation of (0, 0, -10)
            // the eye lies at (0, 0, 10).
            const float tx = m.m[12], ty = m.m[13], tz = m.m[14];
            eye[0] = -(m.m[0] * tx + m.m[1] * ty + m.m[2] * tz);
            eye[1] = -(m.m[4] * tx + m.m[5] * ty + m.m[6] * tz);
            eye[2] = -(m.m[8] * tx + m.m[9] * ty + m.m[10] * tz);
        }
    }

    // Picks a formula by the ratio of the two sides, split at about the tangent of 22.5 degrees.
    // For (1, 10) the first branch gives 10 + 0.0484 = 10.048 against a true 10.050; for (3, 4)
    // the last formula gives 7.3435 - 2.3449 = 4.9986 against 5.
    float ApproximateLength(float a, float b)
    {
        if (b * 0.414213f > a)
            return b + a * a * (0.483608f / b);
        if (a * 0.414213f > b)
            return a + b * b * (0.483608f / a);
        const float sum = a + b;
        // Both sides zero fail the two tests above and would otherwise divide zero by zero.
        if (sum == 0.0f)
            return 0.0f;
        return 1.04907f * sum - 1.36785f * a * b / sum;
    }

    float ApproximateLength(float x, float y, float z)
    {
        // Folds the third side into the approximate length of the first two. The absolute values
        // are needed because the two-sided form expects sides of zero or more.
        return ApproximateLength(ApproximateLength(std::fabs(x), std::fabs(y)), std::fabs(z));
    }

    // ---- MaterialChunkCache ----

    MaterialChunkCache::MaterialChunkCache() : RenderingCache(PooledString(kName), kOrder) {}

    // The old pointers stay in the arrays but are no longer reachable, since lookups stop at the
    // slot count. Queued chunks are dropped without being drawn.
    void MaterialChunkCache::Reset()
    {
        m_slotCount = 0;
        std::fill(std::begin(m_counts), std::end(m_counts), 0u);
    }

    void MaterialChunkCache::BeginView(Display*, Layer*) { Reset(); }

    // Leaves the count as it is, so a caller that goes on filling the slot has to reset or
    // overwrite it.
    void MaterialChunkCache::DrawSlot(Display& display, Layer* view, uint32_t slot)
    {
        if (m_counts[slot] == 1)
            m_materials[slot]->DrawChunk(display, view, m_chunks[slot][0], m_lights[slot][0], m_matrices[slot][0]);
        else if (m_counts[slot] > 1)
            m_materials[slot]->DrawChunks(display, view, m_chunks[slot], m_lights[slot], m_matrices[slot],
                                          m_counts[slot]);
    }

    // Queues one opaque draw, and may draw a whole batch at once to make room. Only chunks of the
    // same material keep their relative order.
    void MaterialChunkCache::AddChunk(Display& display, Layer* view, Material* material, GeometryChunk* chunk,
                                      const LightList* lights, const Matrix4& matrix)
    {
        // The slot the material had last is checked first; a material is in at most one slot.
        uint32_t slot = material->GetCacheSlotHint();
        // The hint outlives Reset and evictions, so it may be stale. The range test must come
        // first, then the material comparison, before the hint is believed; otherwise the linear
        // search decides.
        if (slot >= m_slotCount || m_materials[slot] != material)
            for (slot = 0; slot < m_slotCount && m_materials[slot] != material; ++slot)
            {
            }
        if (slot < m_slotCount)
        {
            // The ninth chunk of a material draws the eight waiting ones and becomes entry 0 of
            // the emptied slot.
            if (m_counts[slot] == kEntries)
            {
                DrawSlot(display, view, slot);
                m_counts[slot] = 0;
            }
            const uint32_t i = m_counts[slot]++;
            m_chunks[slot][i] = chunk;
            m_lights[slot][i] = lights;
            m_matrices[slot][i] = matrix;
            material->SetCacheSlotHint(slot);
            return;
        }
        if (m_slotCount < kSlots)
            slot = m_slotCount++;
        else
        {
            // Every slot taken: the fullest (the first of equal ones) draws now and goes to the new material.
            slot = 0;
            for (uint32_t s = 1; s < kSlots; ++s)
                if (m_counts[s] > m_counts[slot])
                    slot = s;
            DrawSlot(display, view, slot);
        }
        // The evicted material still carries this slot number as its hint, but the comparison with
        // the slot's material rejects it on its next submission.
        material->SetCacheSlotHint(slot);
        m_materials[slot] = material;
        m_counts[slot] = 1;
        m_chunks[slot][0] = chunk;
        m_lights[slot][0] = lights;
        m_matrices[slot][0] = matrix;
    }

    // Draws in the order the materials took their slots. The counts are left alone, so a Reset is
    // needed before the next round of submissions.
    void MaterialChunkCache::Flush(Display* display, Layer* view)
    {
        if (!display)
            return;
        for (uint32_t slot = 0; slot < m_slotCount; ++slot)
            DrawSlot(*display, view, slot);
    }

    // Chunks queued before a layer with its own pass are drawn before that pass starts, so they do
    // not end up batched with the layer's chunks.
    void MaterialChunkCache::LayerBegin(Display* display, Layer* view, bool flag)
    {
        if (flag)
            FlushAndRestart(display, view);
    }

    // The same at the end, so the layer's own chunks are drawn within its pass.
    void MaterialChunkCache::LayerEnd(Display* display, Layer* view, bool flag)
    {
        if (flag)
            FlushAndRestart(display, view);
    }

    // ---- AlphaMaskCache ----

    AlphaMaskCache::AlphaMaskCache() : RenderingCache(PooledString(kName), kOrder) {}

    void AlphaMaskCache::Reset() { m_entries.clear(); }
    void AlphaMaskCache::BeginView(Display*, Layer*) { m_entries.clear(); }

    // Keeps no limit and never draws by itself; the entry waits for Flush.
    uint32_t AlphaMaskCache::AddChunk(Material* material, GeometryChunk* chunk, const LightList* lights,
                                      const Matrix4& matrix)
    {
        m_entries.push_back({chunk, material, matrix, lights});
        return uint32_t(m_entries.size());
    }

    // Sets the alpha test once for the whole list instead of per draw. The context mirrors the
    // display state, so each display call is paired with an update of the mirror; changing one
    // alone would make later comparisons skip needed calls.
    void AlphaMaskCache::Flush(Display* display, Layer* view)
    {
        if (!display)
            return;
        Display::DisplayContext& context = *display->GetContext();
        if (!(context.flagsA & Display::DisplayContext::kAlphaTest))
        {
            display->EnableAlphaTest(true);
            context.flagsA |= Display::DisplayContext::kAlphaTest;
        }
        if (context.alphaFunction != 5 || context.alphaReference != 0.0f)
        {
            display->SetAlphaFunc(5, 0.0f);
            context.alphaFunction = 5;
            context.alphaReference = 0.0f;
        }
        for (const Entry& e : m_entries)
            e.material->DrawChunk(*display, view, e.chunk, e.lights, e.matrix);
        // The flag is read again because the draws above go through material code that can change
        // the alpha test.
        if (context.flagsA & Display::DisplayContext::kAlphaTest)
        {
            display->EnableAlphaTest(false);
            context.flagsA &= static_cast<uint8_t>(~Display::DisplayContext::kAlphaTest);
        }
    }

    // ---- AlphaBlendCache ----

    uint16_t* AlphaBlendCache::Arena::Take(uint32_t count)
    {
        // Moves on to the first block with enough room left. With 9999 of 10000 used, a request
        // for 3 skips to the next block, and the one spare element waits for Empty. The blocks are
        // separate allocations, so growing the vectors leaves pointers already handed out valid.
        while (block < blocks.size() && capacity[block] - used < count)
        {
            ++block;
            used = 0;
        }
        if (block == blocks.size())
        {
            // A request larger than the usual block gets a block of its own size, so the take
            // below always fits.
            const uint32_t size = std::max(count, kArenaBlock);
            blocks.emplace_back(new uint16_t[size]);
            capacity.push_back(size);
            used = 0;
        }
        uint16_t* out = blocks[block].get() + used;
        used += count;
        return out;
    }

    AlphaBlendCache::AlphaBlendCache() : AlphaBlendCache(PooledString(kName)) {}

    AlphaBlendCache::AlphaBlendCache(const PooledString& name) : RenderingCache(name, kOrder)
    {
        // The bottom window exists from the start and is never popped, which keeps Current valid
        // at any time.
        m_windows.emplace_back(new Window());
        // With the default 0.2 buckets per unit and a sort distance of 80 this is bucket 16, so
        // chunks nearer than 80 units are sorted.
        m_sortBucket = int32_t(m_bucketsPerUnit * m_sortDistance);
    }

    AlphaBlendCache::~AlphaBlendCache() = default;

    // At 0.2 buckets per unit, a key of 12 scales to 2.4 and files into bucket 2, while anything
    // from 195 up lands in bucket 39.
    uint32_t AlphaBlendCache::BucketOf(float key) const
    {
        const float scaled = key * m_bucketsPerUnit;
        // Not a number (a degenerate matrix) and the far end both file into the last bucket.
        if (!(scaled < float(kBucketCount - 1)))
            return kBucketCount - 1;
        // Zero and negative keys go to the nearest bucket; converting a negative float to unsigned
        // is undefined.
        return scaled > 0.0f ? uint32_t(scaled) : 0u;
    }

    // Looks at the current window, not at those beneath it; a bucket out of range counts as empty.
    uint32_t AlphaBlendCache::GetBucketSize(uint32_t bucket) const
    {
        return bucket < kBucketCount ? uint32_t(m_windows[m_windowIndex]->buckets[bucket].size()) : 0u;
    }

    // The limit is rounded down to a whole bucket: distances 10 and 12 both give bucket 2, so
    // chunks in buckets 0 and 1 are split. The default of 0 splits none.
    void AlphaBlendCache::SetSplitDistance(float distance)
    {
        m_splitDistance = distance;
        m_splitBucket = int32_t(distance * m_bucketsPerUnit);
    }

    // A recycled entry still holds its previous values, so the caller must set every field it
    // relies on. The capacity of ownIndices is carried over on purpose.
    AlphaBlendEntry* AlphaBlendCache::NewEntry()
    {
        if (m_freeEntries.empty())
        {
            m_allEntries.emplace_back(new AlphaBlendEntry());
            return m_allEntries.back().get();
        }
        AlphaBlendEntry* entry = m_freeEntries.back();
        m_freeEntries.pop_back();
        return entry;
    }

    // Flush reads a bucket from its back, so ascending keys come out far to near. The binary
    // search depends on the bucket already being in that order.
    void AlphaBlendCache::File(Window& window, AlphaBlendEntry* entry, uint32_t bucketIndex)
    {
        std::vector<AlphaBlendEntry*>& bucket = window.buckets[bucketIndex];
        // After every entry of an equal key, so that the later one draws first.
        auto at = std::upper_bound(bucket.begin(), bucket.end(), entry->key,
                                   [](float key, const AlphaBlendEntry* e) { return key < e->key; });
        bucket.insert(at, entry);
    }

    // Returns the entries to the free list without destroying them; m_allEntries remains their
    // owner.
    void AlphaBlendCache::EmptyWindow(Window& window)
    {
        for (auto& bucket : window.buckets)
        {
            for (AlphaBlendEntry* entry : bucket)
            {
                // The pointer may lead into the arena, which is handed out anew after this.
                entry->indices = nullptr;
                m_freeEntries.push_back(entry);
            }
            bucket.clear();
        }
        window.arena.Empty();
    }

    // Affects the current window; outer windows keep their entries while a nested pass runs.
    void AlphaBlendCache::Reset() { EmptyWindow(Current()); }
    void AlphaBlendCache::BeginView(Display*, Layer*) {}

    // Chooses one of three treatments by the bucket of the chunk's origin: split into primitives,
    // queued with a sorted index list, or queued whole.
    void AlphaBlendCache::AddChunk(Display&, Layer*, Material* material, GeometryChunk* chunk,
                                   const LightList* lights, const Matrix4& matrix)
    {
        if (!material || !chunk)
            return;
        // The translation part of the matrix is the chunk's origin relative to the eye, so its
        // length is the distance.
        const float key = ApproximateLength(matrix.m[12], matrix.m[13], matrix.m[14]);
        const int32_t bucket = int32_t(BucketOf(key));
        if (bucket < m_splitBucket)
        {
            SplitChunkPrimitives(Current(), material, chunk, lights, matrix);
            return;
        }
        AlphaBlendEntry* entry = NewEntry();
        entry->chunk = chunk;
        entry->material = material;
        entry->lights = lights;
        entry->matrix = matrix;
        entry->indices = nullptr;
        entry->indexCount = 0;
        entry->sorted = false;
        entry->key = key;
        entry->primitiveCount = chunk->GetPrimitiveCount();
        entry->primitiveCode = WholeChunkCode(chunk->GetFlags() & GeometryChunk::kPrimitiveMask);
        if (bucket < m_sortBucket)
            SortChunkPrimitives(*entry);
        // A sorted entry keeps the bucket of its distance; its new key orders it within the bucket.
        File(Current(), entry, uint32_t(bucket));
    }

    // Replaces the entry's index list, counts, code and key. The distances are measured in the
    // chunk's own space and left squared, which is enough for ordering and saves transforming the
    // vertices.
    void AlphaBlendCache::SortChunkPrimitives(AlphaBlendEntry& entry)
    {
        BlendPrimitiveWalk walk(*entry.chunk);
        float eye[3];
        EyeInObjectSpace(entry.matrix, eye);
        m_sortScratch.clear();
        for (uint32_t j = 0; j < walk.Count(); ++j)
        {
            uint16_t vertices[3];
            if (!walk.Vertices(j, vertices))
                continue;
            float c[3];
            walk.Centroid(vertices, c);
            const float dx = c[0] - eye[0], dy = c[1] - eye[1], dz = c[2] - eye[2];
            m_sortScratch.emplace_back(j, dx * dx + dy * dy + dz * dz);
        }
        // PrimitiveBefore can be overridden to change the order, but it must stay a strict
        // comparison (false for equal values), as std::sort requires.
        std::sort(m_sortScratch.begin(), m_sortScratch.end(),
                  [this](const auto& a, const auto& b) { return PrimitiveBefore(a.second, b.second); });
        // The midpoint of the two extremes: squared distances of 100 and 64 give a key of 82. It
        // comes out the same whichever end is sorted first, and an empty list keeps the old key.
        if (!m_sortScratch.empty())
            entry.key = (m_sortScratch.front().second + m_sortScratch.back().second) * 0.5f;
        const uint32_t per = walk.Layout().verticesPer;
        entry.ownIndices.resize(m_sortScratch.size() * per);
        uint32_t written = 0;
        for (const auto& pair : m_sortScratch)
        {
            uint16_t vertices[3];
            // The result needs no test, since only primitives that passed the same call above were
            // kept.
            walk.Vertices(pair.first, vertices);
            for (uint32_t v = 0; v < per; ++v)
                entry.ownIndices[written++] = vertices[v];
        }
        entry.sorted = true;
        // Points into the entry's own vector, so that vector must not be resized again while the
        // entry is queued.
        entry.indices = entry.ownIndices.data();
        entry.indexCount = written;
        entry.primitiveCount = uint32_t(m_sortScratch.size());
        entry.primitiveCode = walk.Layout().listCode;
    }

    // Gives each primitive its own entry and bucket, so primitives of overlapping chunks can
    // interleave by distance. The cost is one draw call per primitive.
    void AlphaBlendCache::SplitChunkPrimitives(Window& window, Material* material, GeometryChunk* chunk,
                                               const LightList* lights, const Matrix4& matrix)
    {
        BlendPrimitiveWalk walk(*chunk);
        float eye[3];
        EyeInObjectSpace(matrix, eye);
        const uint32_t per = walk.Layout().verticesPer;
        for (uint32_t j = 0; j < walk.Count(); ++j)
        {
            uint16_t vertices[3];
            if (!walk.Vertices(j, vertices))
                continue;
            float c[3];
            walk.Centroid(vertices, c);
            // The indices live in the window's arena and stay valid until the window is emptied.
            uint16_t* indices = window.arena.Take(per);
            std::memcpy(indices, vertices, per * sizeof(uint16_t));
            AlphaBlendEntry* entry = NewEntry();
            entry->chunk = chunk;
            entry->material = material;
            entry->lights = lights;
            entry->matrix = matrix;
            entry->indices = indices;
            entry->indexCount = per;
            entry->sorted = false;
            entry->primitiveCount = 1;
            entry->primitiveCode = walk.Layout().listCode;
            // A plain length, not a squared one, because BucketOf expects distance units.
            entry->key = ApproximateLength(c[0] - eye[0], c[1] - eye[1], c[2] - eye[2]);
            File(window, entry, BucketOf(entry->key));
        }
    }

    void AlphaBlendCache::BeginAlphaState(Display& display)
    {
        Display::DisplayContext& context = *display.GetContext();
        if (context.flagsA & Display::DisplayContext::kAlphaTest)
        {
            display.EnableAlphaTest(false);
            context.flagsA &= static_cast<uint8_t>(~Display::DisplayContext::kAlphaTest);
        }
        display.EnableBlendCached(true);
        display.EnableDepthWriteCached(false);
    }

    // The alpha test is checked again since the blended draws can have turned it on. Depth writes
    // come back on for whatever is drawn next.
    void AlphaBlendCache::EndAlphaState(Display& display)
    {
        Display::DisplayContext& context = *display.GetContext();
        display.EnableBlendCached(false);
        if (context.flagsA & Display::DisplayContext::kAlphaTest)
        {
            display.EnableAlphaTest(false);
            context.flagsA &= static_cast<uint8_t>(~Display::DisplayContext::kAlphaTest);
        }
        display.EnableDepthWriteCached(true);
    }

    // Draws the current window alone and then recycles its entries, so a second flush finds
    // nothing to repeat.
    void AlphaBlendCache::Flush(Display* display, Layer* view)
    {
        if (!display)
            return;
        BeginAlphaState(*display);
        Window& window = Current();
        // Counts from 39 down to 0; testing before the decrement keeps the unsigned counter from
        // wrapping inside the loop.
        for (uint32_t b = kBucketCount; b-- > 0;)
        {
            std::vector<AlphaBlendEntry*>& bucket = window.buckets[b];
            for (auto it = bucket.rbegin(); it != bucket.rend(); ++it)
            {
                AlphaBlendEntry& e = **it;
                // A sorted chunk that gave no primitive (a kind outside the table, no positions, every index
                // outside it) has nothing to draw; its empty list must not read as "the whole chunk".
                if (e.sorted && e.indexCount == 0)
                    continue;
                // Set again for each entry because the material drawn before it can have changed
                // the blend function.
                display->SetBlendFuncCached(4, 5);
                if (e.indices)
                    e.material->DrawChunkTriangles(*display, view, e.chunk, e.lights, e.matrix, e.indexCount,
                                                   e.indices, e.primitiveCount, e.primitiveCode);
                else
                    e.material->DrawChunk(*display, view, e.chunk, e.lights, e.matrix);
            }
        }
        EmptyWindow(window);
        EndAlphaState(*display);
    }

    // Windows are kept after use and reopened here, so the vector grows only to the deepest
    // nesting reached. Reset clears anything left in a reused one.
    void AlphaBlendCache::PushBucketWindow()
    {
        ++m_windowIndex;
        if (m_windowIndex == m_windows.size())
            m_windows.emplace_back(new Window());
        Reset();
    }

    // Flush must run before the index drops, as it works on the current window. The bottom window
    // stays in place.
    void AlphaBlendCache::PopBucketWindow(Display& display, Layer* view)
    {
        Flush(&display, view);
        if (m_windowIndex > 0)
            --m_windowIndex;
    }

    // The layer's blended chunks sort among themselves, apart from those already waiting in the
    // outer window.
    void AlphaBlendCache::LayerBegin(Display*, Layer*, bool flag)
    {
        if (flag)
            PushBucketWindow();
    }

    // Must see the same flag as the matching LayerBegin, so that each opened window is closed
    // again.
    void AlphaBlendCache::LayerEnd(Display* display, Layer* view, bool flag)
    {
        if (flag && display)
            PopBucketWindow(*display, view);
    }
}
