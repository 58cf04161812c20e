/*
 * Checks that SampleSpans splits a frame's sample counts by layer order, and that its marker
 * layers come and go with it. The fixture starts a kernel with null rendering, and kernel->Update
 * runs one frame. The fake queries and the noting layers write into the same log, so its order
 * shows which drawing fell between which begin and end. The counts themselves come from the fake,
 * not from anything drawn.
 */
#include "SampleSpans.h"

#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/RenderSystem/Layer.h"
#include "Qov/RenderSystem/RenderKernel.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

namespace {

// One log for the counter's calls and the layers' drawing, in the order they happen.
struct Log {
    std::vector<std::string> lines;
};

// Counts 10 times (span + 1) samples for each span it counted.
class FakeQueries : public QovBench::SampleQueries {
public:
    explicit FakeQueries(Log& log) : m_log(log) {}
    void Begin(int span) override
    {
        EXPECT_LT(m_open, 0) << "a count began while another ran";
        m_open = span;
        m_log.lines.push_back("begin " + std::to_string(span));
    }
    void End() override
    {
        EXPECT_GE(m_open, 0) << "a count ended that never began";
        m_open = -1;
        m_log.lines.push_back("end");
    }
    // Depends on the span number alone, so a span without layers still reports samples: span 0
    // gives 10 and span 3 gives 40.
    uint64_t Result(int span) override { return uint64_t(10 * (span + 1)); }

private:
    Log& m_log;
    // The span being counted, or -1 when none is; Begin and End use it to catch nested and
    // unmatched calls.
    int m_open = -1;
};

// A layer that notes its drawing, and, when asked, a pass it draws while the frame begins.
class NotingLayer : public Qov::Layer {
public:
    NotingLayer(Log& log, const char* name, int32_t order, bool early = false)
        : Qov::Layer(Qov::PooledString(name), order, true), m_log(log), m_early(early)
    {
    }
    void BeginFrame(float) override
    {
        if (m_early)
            m_log.lines.push_back(std::string("early ") + GetName().Text());
    }
    void Draw() override { m_log.lines.push_back(GetName().Text()); }

private:
    Log& m_log;
    bool m_early;
};

class SampleSpansTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        core = std::make_unique<Qov::AppCore>(nullptr, "", nullptr, "SampleSpansTest");
        core->options->Parse("-NullRender -Width=64 -Height=64");
        kernel = std::make_unique<Qov::RenderKernel>(nullptr, 8.0f);
        ASSERT_TRUE(kernel->Init(core.get(), nullptr));
    }
    void TearDown() override
    {
        // Torn down in reverse order of creation: the layers before the kernel that draws them,
        // and the kernel before the core that Init was given.
        layers.clear();
        kernel.reset();
        core.reset();
    }
    void Add(const char* name, int32_t order, bool early = false)
    {
        layers.push_back(std::make_unique<NotingLayer>(log, name, order, early));
    }

    Log log;
    std::unique_ptr<Qov::AppCore> core;
    std::unique_ptr<Qov::RenderKernel> kernel;
    std::vector<std::unique_ptr<NotingLayer>> layers;
};

} // namespace

TEST_F(SampleSpansTest, EachLayerCountsInTheSpanOfItsOrderAndTheSpansCoverTheFrame)
{
    // Layers on both sides of each cut, some joining after the markers, one at a cut's own order.
    Add("back", 0);
    Add("view", 500, true);
    FakeQueries queries(log);
    // Two cuts make four spans: the beginning of the frame, orders below 500, 500 to 999, and 1000
    // upwards. A layer at a cut's own order counts after the cut, even "view", which joined before
    // the markers.
    QovBench::SampleSpans spans(*kernel, queries, {500, 1000});
    ASSERT_EQ(spans.GetSpanCount(), 4);
    Add("front", 800);
    Add("below view", 499);
    Add("page", 1000);
    Add("sprites", 1050);
    kernel->Update(0.02f);
    const std::vector<std::string> expected = {
        "begin 0", "early view", "end", "begin 1", "back", "below view", "end", "begin 2", "view",
        "front",   "end",        "begin 3",     "page",       "sprites",    "end"};
    EXPECT_EQ(log.lines, expected);
    EXPECT_EQ(spans.Counts(), (std::vector<uint64_t>{10, 20, 30, 40}));
    EXPECT_EQ(spans.Total(), 100u);
}

TEST_F(SampleSpansTest, NothingCountsBeforeAFrameNorAfterTheMarkersGo)
{
    Add("view", 500);
    FakeQueries queries(log);
    const uint32_t before = kernel->GetLayerCount();
    {
        QovBench::SampleSpans spans(*kernel, queries, {500});
        // The fake would answer 10, 20 and 30 if asked now, so the zeros show that no result is
        // taken before a frame has run.
        EXPECT_EQ(spans.Counts(), (std::vector<uint64_t>{0, 0, 0}));
        EXPECT_EQ(spans.Total(), 0u);
        EXPECT_EQ(kernel->GetLayerCount(), before + 2);
    }
    EXPECT_EQ(kernel->GetLayerCount(), before);
    log.lines.clear();
    kernel->Update(0.02f);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"view"}));
}

TEST_F(SampleSpansTest, TheMarkersJoinAndLeaveTheCountedManagerWhicheverIsCurrent)
{
    Add("view", 500);
    FakeQueries queries(log);
    const uint32_t before = kernel->GetLayerCount();
    {
        // A manager made later is the current one, which new layers join and which a layer leaves as it goes.
        Qov::LayerManager other;
        ASSERT_EQ(Qov::LayerManager::GetCurrent(), &other);
        // Held by pointer so that the spans can be destroyed while yet another manager is current.
        // One cut needs two markers, and both must join the kernel's manager, not the current one.
        auto spans = std::make_unique<QovBench::SampleSpans>(*kernel, queries, std::vector<int32_t>{1000});
        EXPECT_EQ(kernel->GetLayerCount(), before + 2);
        EXPECT_EQ(other.GetLayerCount(), 0u);
        kernel->Update(0.02f);
        EXPECT_EQ(spans->Counts(), (std::vector<uint64_t>{10, 20, 30}));
        Qov::LayerManager later;
        ASSERT_EQ(Qov::LayerManager::GetCurrent(), &later);
        // The markers must leave the manager they joined: the kernel's count drops back although
        // "later" is current by now.
        spans.reset();
        EXPECT_EQ(kernel->GetLayerCount(), before);
        EXPECT_EQ(later.GetLayerCount(), 0u);
    }
    log.lines.clear();
    kernel->Update(0.02f);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"view"}));
}
