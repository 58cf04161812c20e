#include "SampleSpans.h"

#include "Qov/RenderSystem/LayerManager.h"

#include <climits>
#include <numeric>

namespace QovBench
{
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
                if (IsLinked())
                    Unlink();
                layers.AddLayer(this);
            }
        }
        ~Marker() override
        {
            // Out of the counted manager here: the base leaves only the current one, which may be another.
            m_layers.RemoveLayer(this);
        }

        void BeginFrame(float) override
        {
            if (m_index == 0)
                m_spans.Enter(0);
        }
        void Draw() override
        {
            const int next = m_index + 1;
            if (next < m_spans.GetSpanCount())
                m_spans.Enter(next);
        }
        // Every layer has drawn when the frame's end begins: the first marker closes the count there.
        void EndFrame() override
        {
            if (m_index == 0)
                m_spans.Close();
        }

    private:
        SampleSpans& m_spans;
        int m_index;
        Qov::LayerManager& m_layers;
    };

    SampleSpans::SampleSpans(Qov::LayerManager& layers, SampleQueries& queries, const std::vector<int32_t>& cuts)
        : m_layers(layers), m_queries(queries)
    {
        m_markers.reserve(cuts.size());
        for (size_t i = 0; i < cuts.size(); ++i)
        {
            // A marker of order n - 1 stands after the layers of order n - 1 and before those of order n.
            const int32_t order = cuts[i] == INT32_MIN ? INT32_MIN : cuts[i] - 1;
            m_markers.push_back(std::make_unique<Marker>(*this, int(i), order, layers));
        }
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
