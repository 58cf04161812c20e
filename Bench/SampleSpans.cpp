#include "SampleSpans.h"

#include "Qov/RenderSystem/LayerManager.h"

#include <climits>
#include <numeric>

namespace QovBench
{
    // The opening marker (index -1) stands first; marker i stands before the layers of order cuts[i] and more.
    class SampleSpans::Marker : public Qov::Layer
    {
    public:
        Marker(SampleSpans& spans, int index, int32_t order, Qov::LayerManager& layers)
            : Qov::Layer(Qov::PooledString("SampleSpanMarker"), order, true), m_spans(spans), m_index(index),
              m_layers(layers)
        {
            // A layer joins the current manager; the counted one may be another.
            if (Qov::LayerManager* current = Qov::LayerManager::GetCurrent(); current != &layers)
            {
                if (current)
                    current->RemoveLayer(this);
                Unlink();
                layers.AddLayer(this);
            }
        }
        ~Marker() override
        {
            // Out of the counted manager here: the base leaves only the current one, which may be another.
            m_layers.RemoveLayer(this);
        }

        // Layers that joined since the last frame may stand on the wrong side of a cut marker: each one goes back
        // before the first layer of its cut's order. The list is being walked at the opening marker, which stays.
        void Seat()
        {
            Unlink();
            Qov::Layer* last = nullptr;
            for (Qov::Layer* layer = m_layers.FirstLayer(); layer; layer = m_layers.NextLayer(layer))
            {
                if (layer->GetOrder() >= m_order)
                {
                    LinkBefore(layer);
                    return;
                }
                last = layer;
            }
            LinkBefore(last->next);
        }

        void BeginFrame(float) override
        {
            if (m_index >= 0)
                return;
            for (auto& marker : m_spans.m_markers)
                if (marker->m_index >= 0)
                    marker->Seat();
            m_spans.Enter(0);
        }
        void Draw() override { m_spans.Enter(m_index + 2); }
        // Every layer has drawn when the frame's end begins.
        void EndFrame() override
        {
            if (m_index < 0)
                m_spans.Close();
        }

    private:
        SampleSpans& m_spans;
        int m_index;
        Qov::LayerManager& m_layers;
    };

    SampleSpans::SampleSpans(Qov::LayerManager& layers, SampleQueries& queries, const std::vector<int32_t>& cuts)
        : m_queries(queries)
    {
        m_markers.reserve(cuts.size() + 1);
        m_markers.push_back(std::make_unique<Marker>(*this, -1, INT32_MIN, layers));
        for (size_t i = 0; i < cuts.size(); ++i)
            m_markers.push_back(std::make_unique<Marker>(*this, int(i), cuts[i], layers));
        for (size_t i = 1; i < m_markers.size(); ++i)
            m_markers[i]->Seat();
        m_counted.assign(size_t(GetSpanCount()), false);
    }

    SampleSpans::~SampleSpans()
    {
        Close();
        m_markers.clear();
    }

    void SampleSpans::Enter(int span)
    {
        Close();
        if (span == 0)
            m_counted.assign(m_counted.size(), false);
        m_queries.Begin(span);
        m_counted[size_t(span)] = true;
        m_open = span;
    }

    void SampleSpans::Close()
    {
        if (m_open < 0)
            return;
        m_queries.End();
        m_open = -1;
    }

    std::vector<uint64_t> SampleSpans::Counts() const
    {
        std::vector<uint64_t> counts(m_counted.size(), 0);
        for (size_t i = 0; i < counts.size(); ++i)
            if (m_counted[i])
                counts[i] = m_queries.Result(int(i));
        return counts;
    }

    uint64_t SampleSpans::Total() const
    {
        const std::vector<uint64_t> counts = Counts();
        return std::accumulate(counts.begin(), counts.end(), uint64_t(0));
    }
}
