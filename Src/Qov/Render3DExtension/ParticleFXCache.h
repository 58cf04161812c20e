#pragma once
// The render kernel's one cache for particle geometry. Emitters build their quads or strips while the viewport
// draws its queued items and hand themselves in; the cache draws them all when the kernel flushes its caches,
// after the opaque and blended geometry, with blending on and depth writes and lighting off. Particles are not
// depth-sorted: effects come in the order the render walk drew their nodes.
#include "Qov/KernelStandard/Math/Matrix4.h"
#include "Qov/RenderSystem/RenderingCache.h"

#include <cstdint>
#include <memory>

namespace Qov
{
    class ParticleFxRenderItem;

    class ParticleFXCache : public RenderingCache
    {
    public:
        static constexpr const char* kName = "ParticleFXCache";
        static constexpr float kOrder = 70.0f;
        // The item array grows by whole blocks of this many entries.
        static constexpr uint32_t kGrowth = 128;

        // The matrix is copied: the render item it came from may be gone by the flush.
        struct Entry
        {
            Matrix4 matrix;
            ParticleFxRenderItem* item = nullptr;
        };

        ParticleFXCache();

        void Reset() override;
        void BeginView(Display* display, Layer* viewport) override;
        void Flush(Display* display, Layer* viewport) override;
        // Appends an item to draw with the matrix; returns the new count.
        virtual uint32_t Add(ParticleFxRenderItem* item, const Matrix4& matrix);

        uint32_t GetCount() const { return m_count; }
        uint32_t GetCapacity() const { return m_capacity; }
        const Entry& GetEntry(uint32_t index) const { return m_entries[index]; }

    protected:
        ~ParticleFXCache() override = default;

    private:
        uint32_t m_count = 0;
        uint32_t m_capacity = 0;
        std::unique_ptr<Entry[]> m_entries;
    };
}
