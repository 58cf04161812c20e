#pragma once
// The render caches the basic materials submit to, one of each per render kernel:
// - MaterialChunkCache ("ChunkCache", 10): opaque chunks batched per material, up to 8 a batch and 32 materials
//   at once; a full slot or table draws at once (the fullest slot goes first).
// - AlphaMaskCache ("AlphaMaskCache", 30): cut-out chunks drawn in submission order with the alpha test > 0.
// - AlphaBlendCache ("AlphaBlendCache", 50): blended chunks filed into 40 depth buckets of 5 units and drawn far
//   to near; near chunks have their primitives sorted, very near ones (split distance, 0 by default) are split
//   into single primitives. Layers that draw a separate pass open a fresh window of buckets around it.
// The kernel flushes caches in ascending order, so opaque geometry is drawn first and blended geometry last.
#include "Qov/KernelStandard/Math/Matrix4.h"
#include "Qov/RenderSystem/Material.h"
#include "Qov/RenderSystem/RenderKernel.h"
#include "Qov/RenderSystem/RenderingCache.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Qov
{
    class Display;
    class GeometryChunk;
    class Layer;
    class Material;

    // The octagonal approximation of sqrt(a * a + b * b) for a, b >= 0, and of a 3-vector's length.
    float ApproximateLength(float a, float b);
    float ApproximateLength(float x, float y, float z);

    class MaterialChunkCache : public RenderingCache
    {
    public:
        static constexpr uint32_t kSlots = 32;
        static constexpr uint32_t kEntries = 8;
        static constexpr const char* kName = "ChunkCache";
        static constexpr float kOrder = 10.0f;

        MaterialChunkCache();

        void Reset() override;
        void BeginView(Display* display, Layer* view) override;
        void Flush(Display* display, Layer* view) override;
        void LayerBegin(Display* display, Layer* view, bool flag) override;
        void LayerEnd(Display* display, Layer* view, bool flag) override;

        void AddChunk(Display& display, Layer* view, Material* material, GeometryChunk* chunk,
                      const LightList* lights, const Matrix4& matrix);

        uint32_t GetSlotCount() const { return m_slotCount; }
        uint32_t GetEntryCount(uint32_t slot) const { return m_counts[slot]; }
        Material* GetSlotMaterial(uint32_t slot) const { return m_materials[slot]; }

    protected:
        ~MaterialChunkCache() override = default;

    private:
        void DrawSlot(Display& display, Layer* view, uint32_t slot);

        GeometryChunk* m_chunks[kSlots][kEntries] = {};
        const LightList* m_lights[kSlots][kEntries] = {};
        Matrix4 m_matrices[kSlots][kEntries];
        Material* m_materials[kSlots] = {};
        uint32_t m_slotCount = 0;
        uint32_t m_counts[kSlots] = {};
    };

    class AlphaMaskCache : public RenderingCache
    {
    public:
        static constexpr const char* kName = "AlphaMaskCache";
        static constexpr float kOrder = 30.0f;

        AlphaMaskCache();

        void Reset() override;
        void BeginView(Display* display, Layer* view) override;
        void Flush(Display* display, Layer* view) override;
        // Returns the new count.
        uint32_t AddChunk(Material* material, GeometryChunk* chunk, const LightList* lights, const Matrix4& matrix);

        uint32_t GetCount() const { return uint32_t(m_entries.size()); }

    protected:
        ~AlphaMaskCache() override = default;

    private:
        struct Entry
        {
            GeometryChunk* chunk;
            Material* material;
            Matrix4 matrix;
            const LightList* lights;
        };
        std::vector<Entry> m_entries;
    };

    // One queued blended draw.
    struct AlphaBlendEntry
    {
        GeometryChunk* chunk = nullptr;
        Material* material = nullptr;
        const LightList* lights = nullptr;
        Matrix4 matrix;
        const uint16_t* indices = nullptr; // null: the whole chunk
        uint32_t indexCount = 0;
        uint32_t primitiveCount = 0;
        int32_t primitiveCode = 0;
        float key = 0.0f;
        // Sorted: the index list is ownIndices, which may be empty (no primitive to draw).
        bool sorted = false;
        // The entry's own sorted index list (kept between frames so that it is not allocated again).
        std::vector<uint16_t> ownIndices;
    };

    class AlphaBlendCache : public RenderingCache
    {
    public:
        static constexpr uint32_t kBucketCount = 40;
        static constexpr uint32_t kArenaBlock = 10000;
        static constexpr const char* kName = "AlphaBlendCache";
        static constexpr float kOrder = 50.0f;

        AlphaBlendCache();

        void Reset() override;
        void BeginView(Display* display, Layer* view) override;
        void Flush(Display* display, Layer* view) override;
        void LayerBegin(Display* display, Layer* view, bool flag) override;
        void LayerEnd(Display* display, Layer* view, bool flag) override;

        void AddChunk(Display& display, Layer* view, Material* material, GeometryChunk* chunk,
                      const LightList* lights, const Matrix4& matrix);
        void SetSplitDistance(float distance);
        // The state before the blended draws: alpha test off, blending on, depth writes off.
        virtual void BeginAlphaState(Display& display);
        void EndAlphaState(Display& display);
        // Opens a fresh window of buckets (and its own index arena) for a separate pass.
        void PushBucketWindow();
        // Draws the current window and returns to the one below it.
        void PopBucketWindow(Display& display, Layer* view);

        // The bucket a key files into (the last one for keys at the far end or not a number).
        uint32_t BucketOf(float key) const;
        uint32_t GetWindowCount() const { return uint32_t(m_windows.size()); }
        uint32_t GetBucketSize(uint32_t bucket) const;
        float GetSortDistance() const { return m_sortDistance; }

    protected:
        // A cache of the same kind listed under another name.
        explicit AlphaBlendCache(const PooledString& name);
        ~AlphaBlendCache() override;
        // Whether a primitive of squared eye distance a is drawn before one of b within a sorted chunk: the far
        // one first.
        virtual bool PrimitiveBefore(float a, float b) const { return a > b; }

    private:
        struct Arena
        {
            std::vector<std::unique_ptr<uint16_t[]>> blocks;
            std::vector<uint32_t> capacity;
            uint32_t block = 0;
            uint32_t used = 0;
            uint16_t* Take(uint32_t count);
            void Empty()
            {
                block = 0;
                used = 0;
            }
        };
        struct Window
        {
            // Each bucket kept in ascending key order; equal keys after the ones filed before them.
            std::vector<AlphaBlendEntry*> buckets[kBucketCount];
            Arena arena;
        };

        Window& Current() { return *m_windows[m_windowIndex]; }
        AlphaBlendEntry* NewEntry();
        void File(Window& window, AlphaBlendEntry* entry, uint32_t bucket);
        void EmptyWindow(Window& window);
        void SortChunkPrimitives(AlphaBlendEntry& entry);
        void SplitChunkPrimitives(Window& window, Material* material, GeometryChunk* chunk, const LightList* lights,
                                  const Matrix4& matrix);

        std::vector<std::unique_ptr<Window>> m_windows;
        uint32_t m_windowIndex = 0;
        float m_depthRange = 200.0f;
        float m_bucketsPerUnit = kBucketCount / 200.0f;
        float m_splitDistance = 0.0f;
        float m_sortDistance = 80.0f;
        int32_t m_splitBucket = 0;
        int32_t m_sortBucket = 16;
        std::vector<std::unique_ptr<AlphaBlendEntry>> m_allEntries;
        std::vector<AlphaBlendEntry*> m_freeEntries;
        std::vector<std::pair<uint32_t, float>> m_sortScratch;
    };

    // The cache of its kind a material factory shares among its materials, found (or made by make and listed) once
    // per render kernel. held keeps one reference, given back when the factory moves to another kernel: the kernel
    // lists its caches without owning them.
    template <class Cache, class Make>
    Cache* HoldKernelCache(RenderKernel* kernel, Cache*& held, Make make)
    {
        if (held && held->GetManager() == static_cast<RenderingCacheManager*>(kernel))
            return held;
        Cache* cache = dynamic_cast<Cache*>(kernel->FindCache(PooledString(Cache::kName)));
        if (cache)
            cache->AddRef();
        else
        {
            cache = make();
            kernel->AddCache(cache);
        }
        if (held)
            held->Release();
        held = cache;
        return cache;
    }

    template <class Cache>
    Cache* HoldKernelCache(RenderKernel* kernel, Cache*& held)
    {
        return HoldKernelCache(kernel, held, [] { return new Cache(); });
    }
}
