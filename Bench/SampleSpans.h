#pragma once
// Counts what a frame draws, span by span of its layers: marker layers that draw nothing stand at chosen layer
// orders (cuts), and each one closes the count of the span before it and opens its own, so that every sample drawn
// by the layers between two cuts lands in one span and the spans add up to the whole frame. An opening marker,
// first of all layers, also counts what the layers draw while the frame begins (render-to-texture passes that run
// before any layer draws) as a span of its own. The counts themselves come from a SampleQueries, which on OpenGL
// is a set of occlusion queries (samples that passed the depth test).
#include "Qov/RenderSystem/Layer.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Qov
{
    class LayerManager;
}

namespace QovBench
{
    // One counter per span; at most one counts at a time.
    class SampleQueries
    {
    public:
        virtual ~SampleQueries() = default;
        virtual void Begin(int span) = 0;
        virtual void End() = 0;
        // The count of the span's last Begin..End; 0 for a span that never counted.
        virtual uint64_t Result(int span) = 0;
    };

    class SampleSpans
    {
    public:
        // Span 0 is the frame's beginning (what layers draw while it begins); span 1 holds the layers below the
        // first cut; span i + 2 runs from cuts[i] to cuts[i + 1], the last one to the end of the frame. A cut at
        // order n stands after every layer of order below n and before every layer of order n or more, whatever
        // the order the layers joined in (the markers take their places again as each frame begins); only a layer
        // of the lowest order there is, INT32_MIN, that was there before them draws in the beginning's span. The
        // cuts must rise, the first above INT32_MIN.
        SampleSpans(Qov::LayerManager& layers, SampleQueries& queries, const std::vector<int32_t>& cuts);
        ~SampleSpans();
        SampleSpans(const SampleSpans&) = delete;
        SampleSpans& operator=(const SampleSpans&) = delete;

        // The beginning, the layers below the first cut, then one span per cut.
        int GetSpanCount() const { return int(m_markers.size()) + 1; }
        // The last frame's counts, span by span, and their sum.
        std::vector<uint64_t> Counts() const;
        uint64_t Total() const;

        // A marker's calls (the kernel's frame drives them).
        void Enter(int span);
        void Close();

    private:
        class Marker;
        SampleQueries& m_queries;
        std::vector<std::unique_ptr<Marker>> m_markers;
        std::vector<bool> m_counted;
        int m_open = -1;
    };
}
