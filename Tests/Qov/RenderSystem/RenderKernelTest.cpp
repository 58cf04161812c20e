/*
 * Drives whole frames of a RenderKernel over a display that records its calls, and checks the
 * order in which modifiers, layers and caches run, who destroys them and what reaches the display.
 * The helper layers, modifiers and caches write their callbacks to one shared journal, while the
 * display keeps a log of its own, so a test can compare both as exact lists. The fixture empties
 * the journal and makes the core before each of its tests; Start then parses the options and opens
 * the kernel, and must come before anything that needs the kernel.
 */
#include "RenderTestSupport.h"

#include "Qov/KernelResources/PixelBuffer.h"
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/TempFolder.h"
#include "Qov/RenderSystem/ClearLayer.h"
#include "Qov/RenderSystem/Layer.h"
#include "Qov/RenderSystem/MaterialManager.h"
#include "Qov/RenderSystem/Modifier.h"
#include "Qov/RenderSystem/Overlay.h"
#include "Qov/RenderSystem/RenderKernel.h"
#include "Qov/RenderSystem/RenderObjectSet.h"
#include "Qov/RenderSystem/RenderingCache.h"
#include "Qov/RenderSystem/TextureManager.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace Qov;

namespace
{
    // Destructors write here too, so entries outlive the objects that made them; a test that
    // compares the journal twice clears it in between.
    std::vector<std::string> g_journal;

    // Construction alone registers a layer with the current kernel, which is why tests can drop
    // the pointer that new returns.
    class JournalLayer : public Layer
    {
    public:
        JournalLayer(const char* name, int32_t order, bool enabled = true) : Layer(PooledString(name), order, enabled) {}
        void BeginFrame(float) override { Note("BeginFrame"); }
        void BeginDraw() override { Note("BeginDraw"); }
        void Draw() override { Note("Draw"); }
        void EndDraw() override { Note("EndDraw"); }
        void EndFrame() override { Note("EndFrame"); }

    private:
        void Note(const char* what) { g_journal.push_back(std::string(GetName().Text()) + "." + what); }
    };

    class JournalModifier : public Modifier
    {
    public:
        // The result is what Update hands back to the host: 0 stays attached, kModifierRemove
        // leaves the list, kModifierRemoveDestroy is deleted by the host as well.
        JournalModifier(const char* name, float priority, int result)
            : Modifier(PooledString(name), priority), result(result)
        {
        }
        ~JournalModifier() override { g_journal.push_back(std::string(GetName().Text()) + ".deleted"); }
        int Update(float) override
        {
            g_journal.push_back(std::string(GetName().Text()) + ".update");
            return result;
        }
        int result;
    };

    class RecordingKernel : public RenderKernel
    {
    public:
        RecordingKernel() : RenderKernel(nullptr, 8.0f) {}
        // The cast is unchecked; it holds because NewNullDisplay makes a RecordingDisplay and the
        // options texts here ask for NullRender.
        RecordingDisplay* Recorder() const { return static_cast<RecordingDisplay*>(GetDisplay()); }
        // Set this before Init: the value is copied into the display at the moment it is created.
        bool failOpen = false;

    protected:
        Display* NewNullDisplay() override
        {
            auto* d = new RecordingDisplay();
            d->failOpen = failOpen;
            return d;
        }
    };

    class RenderKernelTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            g_journal.clear();
            core = std::make_unique<AppCore>(nullptr, "", nullptr, "Test");
        }
        void Start(const char* options = "NullRender Width=32 Height=16")
        {
            QovTest::ParseOptions(*core->options, options);
            kernel = std::make_unique<RecordingKernel>();
            ASSERT_TRUE(kernel->Init(core.get(), nullptr));
        }
        // Declared before the kernel, so it is destroyed after it; Init handed the kernel a raw
        // pointer to this core.
        std::unique_ptr<AppCore> core;
        std::unique_ptr<RecordingKernel> kernel;
    };
}

TEST_F(RenderKernelTest, FrameRunsModifiersLayersInOrderAndSkipsDisabledOnes)
{
    Start();
    // Created out of order on purpose. a500 and c500 share an order value and must keep their
    // order of creation.
    new JournalLayer("a500", 500);
    new JournalLayer("zero", 0);
    new JournalLayer("b900", 900);
    new JournalLayer("c500", 500);
    new JournalLayer("off", 100, false);
    auto* keep = new JournalModifier("keep", 1.0f, 0);
    EXPECT_EQ(keep->AttachToKernel(kernel.get()), 0);
    EXPECT_EQ(kernel->GetLayerCount(), 5u);
    // Drops what was logged while the display opened, so the comparison below sees one frame and
    // nothing else.
    kernel->Recorder()->ClearLog();
    EXPECT_EQ(kernel->Update(0.5f), 0);
    std::vector<std::string> expected = {"keep.update"};
    // BeginFrame reaches every enabled layer before the first one draws.
    for (const char* phase : {"BeginFrame"})
        for (const char* n : {"zero", "a500", "c500", "b900"})
            expected.push_back(std::string(n) + "." + phase);
    // Drawing is grouped by layer instead: one layer finishes all three phases before the next
    // begins.
    for (const char* n : {"zero", "a500", "c500", "b900"})
        for (const char* phase : {"BeginDraw", "Draw", "EndDraw"})
            expected.push_back(std::string(n) + "." + phase);
    // EndFrame is sent to disabled layers as well, so "off" appears here, at its place 100 between
    // 0 and 500.
    for (const char* n : {"zero", "off", "a500", "c500", "b900"})
        expected.push_back(std::string(n) + ".EndFrame");
    EXPECT_EQ(g_journal, expected);
    EXPECT_EQ(kernel->Recorder()->calls, (std::vector<std::string>{"BeginFrame 1", "EndFrame", "Present"}));
    EXPECT_EQ(kernel->GetTextureManager()->GetFrameNumber(), 1u);
    // The kernel does not own attached modifiers, so the test deletes this one.
    delete keep;
}

TEST_F(RenderKernelTest, ModifierResultsRemoveAndDestroy)
{
    Start();
    auto* stays = new JournalModifier("stays", 2.0f, 0);
    auto* leaves = new JournalModifier("leaves", 1.0f, kModifierRemove);
    auto* dies = new JournalModifier("dies", 1.0f, kModifierRemoveDestroy);
    for (Modifier* m : {static_cast<Modifier*>(stays), static_cast<Modifier*>(leaves), static_cast<Modifier*>(dies)})
        ASSERT_EQ(m->AttachToKernel(kernel.get()), 0);
    ModifierUpdateTask* task = kernel->GetObjects()->modifierTask;
    // Equal priorities: the later one goes before the earlier.
    EXPECT_EQ(task->Modifiers(), (std::vector<Modifier*>{dies, leaves, stays}));
    // The return value is not simply that of the last modifier run: stays comes last and returned
    // 0.
    EXPECT_EQ(task->Update(0.1f), kModifierRemoveDestroy);
    // The deletion happens inside the pass, right after the modifier's own update, so the walk
    // over the list has to survive losing the current entry. From here on dies is a dangling
    // pointer.
    EXPECT_EQ(g_journal, (std::vector<std::string>{"dies.update", "dies.deleted", "leaves.update", "stays.update"}));
    EXPECT_EQ(task->Modifiers(), std::vector<Modifier*>{stays});
    EXPECT_EQ(leaves->GetHost(), task); // still names the host it left
    EXPECT_EQ(task->Update(0.1f), kModifierOk);
    // The kernel (and its task) goes first; the departed modifier no longer names it.
    kernel.reset();
    EXPECT_EQ(leaves->GetHost(), nullptr);
    EXPECT_EQ(stays->GetHost(), nullptr);
    delete leaves;
    delete stays;
}

TEST(ModifierList, InsertionRulesAndDetachOnDestruction)
{
    // Held by pointer so that the list can be destroyed while the modifiers on the stack still
    // exist.
    auto list = std::make_unique<ModifierList>();
    JournalModifier a("a", 1.0f, 0), b("b", 1.0f, 0), c("c", 2.0f, 0), d("d", 1.0f, 0);
    EXPECT_EQ(a.SetHost(list.get()), 0);
    // Goes behind a, which has the same priority; AttachToKernel puts a newcomer in front of its
    // equals.
    EXPECT_EQ(list->InsertByPriorityLast(&b), 0);
    // With priority 2, c would stand ahead of a or b, both 1, in either place and break the
    // ascending order, so both calls refuse and c stays out of the list.
    EXPECT_EQ(list->InsertBefore(&c, &a), kModifierNoHostSet);
    EXPECT_EQ(list->InsertAfter(&c, &a), kModifierNoHostSet);
    EXPECT_EQ(list->InsertAfter(&d, &a), 0);
    EXPECT_EQ(list->Modifiers(), (std::vector<Modifier*>{&a, &d, &b}));
    // Removing something that is not in the list is reported as an error, by pointer here and by
    // name in the second removal of d below.
    EXPECT_EQ(list->RemoveModifier(&c), kModifierFailAddHost);
    EXPECT_EQ(list->FindModifier(PooledString("d")), &d);
    EXPECT_EQ(list->RemoveModifierByName(PooledString("d")), 0);
    EXPECT_EQ(list->RemoveModifierByName(PooledString("d")), kModifierFailAddHost);
    EXPECT_EQ(c.SetHost(nullptr), kModifierNoHostSet);
    EXPECT_EQ(c.AttachToKernel(nullptr), kModifierFailNoDefault);
    // a and b are still attached; their host must become null, or it would point at the destroyed
    // list.
    list.reset();
    EXPECT_EQ(a.GetHost(), nullptr);
    EXPECT_EQ(b.GetHost(), nullptr);
    EXPECT_STREQ(ModifierResultName(3), "RES_REMOVE_DESTROY");
    EXPECT_STREQ(ModifierResultMessage(4), "No host has been set");
}

TEST_F(RenderKernelTest, FailedPresentQuitsAndNoDisplayFailsInit)
{
    Start();
    // A present that fails turns the frame's result from 0 into 2.
    kernel->Recorder()->presentResult = false;
    EXPECT_EQ(kernel->Update(0.1f), 2);

    auto other = std::make_unique<RecordingKernel>();
    other->failOpen = true;
    AppCore bare(nullptr, "", nullptr, "Test");
    QovTest::ParseOptions(*bare.options, "NullRender Render=NoSuchDisplay");
    EXPECT_FALSE(other->Init(&bare, nullptr));
    EXPECT_EQ(other->GetDisplay(), nullptr);
}

namespace
{
    class JournalCache : public RenderingCache
    {
    public:
        JournalCache(const char* name, float order) : RenderingCache(PooledString(name), order) {}
        void PreFlush(Display*, Layer*) override { Note("PreFlush"); }
        void Reset() override { Note("Reset"); }
        void BeginView(Display*, Layer*) override { Note("BeginView"); }
        void Flush(Display*, Layer*) override { Note("Flush"); }

    private:
        void Note(const char* what)
        {
            // The order is read at the time of the call, so an entry shows the value a cache had
            // then, for example "one@1" before SetOrder and "one@3" after it.
            g_journal.push_back(std::string(GetName().Text()) + "@" + std::to_string(int(GetOrder())) + "." + what);
        }
    };
}

TEST_F(RenderKernelTest, CachesAreSortedFlushedAfterPreFlushAndDetachedWithTheKernel)
{
    Start();
    // late and early share order 2; the one added later goes in front, the opposite of the rule
    // for layers.
    auto* late = new JournalCache("late", 2.0f);
    auto* one = new JournalCache("one", 1.0f);
    auto* early = new JournalCache("early", 2.0f);
    auto* loose = new JournalCache("loose", 5.0f);
    kernel->AddCache(late);
    kernel->AddCache(one);
    kernel->AddCache(early);
    // A null cache is ignored and leaves no entry, as the journal and the count below show.
    kernel->AddCache(nullptr);
    loose->SetOrder(0.5f); // detached: only stored
    EXPECT_EQ(loose->GetManager(), nullptr);
    EXPECT_EQ(kernel->FindCache(PooledString("one")), one);
    EXPECT_EQ(kernel->FindCache(PooledString("nothing")), nullptr);
    kernel->FlushCaches(kernel->GetDisplay(), nullptr);
    EXPECT_EQ(g_journal, (std::vector<std::string>{"one@1.PreFlush", "early@2.PreFlush", "late@2.PreFlush",
                                                   "one@1.Flush", "early@2.Flush", "late@2.Flush"}));
    g_journal.clear();
    // Changing the order of an attached cache moves it at once: one goes from first place to last.
    one->SetOrder(3.0f);
    kernel->BeginCaches(kernel->GetDisplay(), nullptr);
    EXPECT_EQ(g_journal, (std::vector<std::string>{"early@2.BeginView", "late@2.BeginView", "one@3.BeginView"}));
    // loose was never added, so this has nothing to remove and the count is unaffected.
    kernel->RemoveCache(loose);
    // The kernel takes no reference of its own, so this single Release destroys the cache.
    late->Release(); // its destructor leaves the list
    EXPECT_EQ(kernel->GetCacheCount(), 2u);
    g_journal.clear();
    kernel.reset();
    // Destroying the kernel resets the caches still attached, in their order, and detaches them
    // without releasing them; the test gives up its own references afterwards.
    EXPECT_EQ(g_journal, (std::vector<std::string>{"early@2.Reset", "one@3.Reset"}));
    EXPECT_EQ(one->GetManager(), nullptr);
    one->Release();
    early->Release();
    loose->Release();
}

TEST_F(RenderKernelTest, LayersMoveWithTheirPriorityAndDieWithTheKernel)
{
    Start();
    auto* a = new JournalLayer("a", 10);
    auto* b = new JournalLayer("b", 20);
    new JournalLayer("c", 30);
    // A layer that moves to an order already in use goes behind the layer there: b, a, c.
    a->SetPriority(20);
    EXPECT_EQ(kernel->FirstLayer(), b);
    EXPECT_EQ(kernel->NextLayer(b), a);
    EXPECT_EQ(a->GetKernel(), kernel.get());
    delete b;
    EXPECT_EQ(kernel->GetLayerCount(), 2u);
    kernel.reset();
    EXPECT_EQ(LayerManager::GetCurrent(), nullptr);
    // Without a manager a layer can still be made and destroyed.
    auto* orphan = new JournalLayer("orphan", 0);
    orphan->SetPriority(4);
    EXPECT_EQ(orphan->GetOrder(), 4);
    delete orphan;
}

namespace
{
    // Leaves wireframe, depth and culling state set when it ends, so the overlays that draw after
    // it have something to switch off and put back.
    class SceneLayer : public Layer
    {
    public:
        SceneLayer() : Layer(PooledString("ViewPort"), 100, true) {}
        void Draw() override
        {
            Display* d = GetDisplay();
            d->SetWireframeCached(true);
            d->EnableDepthTestCached(true);
            d->EnableDepthWriteCached(true);
            d->SetCullModeCached(1);
        }
    };
    class PlainOverlay : public Overlay
    {
    public:
        explicit PlainOverlay(int32_t order) : Overlay(PooledString("Overlay"), order, true) {}
        void Draw() override
        {
            wireframeWhileDrawing = (GetDisplay()->GetContext()->flagsA & Display::DisplayContext::kWireframe) != 0;
        }
        // Starts as true so that the check also fails if Draw never runs.
        bool wireframeWhileDrawing = true;
    };
}

TEST_F(RenderKernelTest, ClearLayerAndOverlaysSendOnlyWhatChanged)
{
    Start();
    new ClearLayer(PooledString("Clear"), 0, true, {0.25f, 0.5f, 0.75f, 1});
    new SceneLayer();
    auto* first = new PlainOverlay(200);
    new PlainOverlay(300);
    RecordingDisplay* d = kernel->Recorder();
    d->ClearLog();
    kernel->Update(0.1f);
    EXPECT_FALSE(first->wireframeWhileDrawing);
    EXPECT_EQ(d->CallsOf("SetClearColour"), std::vector<std::string>{"SetClearColour 0.25 0.5 0.75 1"});
    EXPECT_EQ(d->CallsOf("Clear"), std::vector<std::string>{"Clear 7"});
    EXPECT_EQ(d->CallsOf("SetViewport"), std::vector<std::string>{"SetViewport 0 0 32 16"});
    // One projection for both overlays; wireframe restored after each, blending off again after each.
    EXPECT_EQ(d->CallsOf("SetOrthographic"), std::vector<std::string>{"SetOrthographic 0 32 16 0 -1000 1000"});
    // One call from the scene layer, then an off and on pair for each of the two overlays, five in
    // all.
    EXPECT_EQ(d->CallsOf("SetWireframe"),
              (std::vector<std::string>{"SetWireframe 1", "SetWireframe 0", "SetWireframe 1", "SetWireframe 0",
                                        "SetWireframe 1"}));
    EXPECT_EQ(d->CallsOf("EnableBlend"), (std::vector<std::string>{"EnableBlend 1", "EnableBlend 0", "EnableBlend 1",
                                                                    "EnableBlend 0"}));
    EXPECT_EQ(d->CallsOf("SetBlendFunc"), std::vector<std::string>{"SetBlendFunc 4 5"});
    // The cached state carries over into the second frame, so only the clear itself has to be sent
    // again.
    d->ClearLog();
    kernel->Update(0.1f);
    EXPECT_EQ(d->CountOf("SetClearColour"), 0u);
    EXPECT_EQ(d->CountOf("Clear"), 1u);
    EXPECT_EQ(d->CountOf("SetViewport"), 0u);
    EXPECT_EQ(d->CountOf("SetOrthographic"), 0u);
}

TEST_F(RenderKernelTest, ScreenDumpsWriteNumberedTgaFilesOfTheClearColour)
{
    QovTest::TempFolder folder;
    std::string stem = folder.Path("shot");
    // Start 10, step 5 and end 30 give dumps at frames 10, 15, 20, 25 and 30, the end included;
    // the 35 frames run past it to show that dumping stops.
    Start(("NullRender Width=8 Height=4 DumpStart=10 DumpStep=5 DumpEnd=30 ScreenDumpFile=" + stem).c_str());
    new ClearLayer(PooledString("Clear"), 0, true, {1, 0, 0, 1});
    for (int frame = 1; frame <= 35; ++frame)
        ASSERT_EQ(kernel->Update(0.02f), 0);
    EXPECT_FALSE(kernel->IsDumping());
    for (int n = 1; n <= 35; ++n)
    {
        char name[64];
        std::snprintf(name, sizeof name, "shot_%08d.tga", n);
        // Frame 15 gives (15 - 10) % 5 = 0 and has a file; frame 12 gives 2 and has none. Load
        // must fail for the unwanted numbers, which proves that no extra files were written.
        bool wanted = n >= 10 && n <= 30 && (n - 10) % 5 == 0;
        PixelBuffer image;
        EXPECT_EQ(image.Load(folder.Path(name).c_str()), wanted) << name;
        if (wanted)
        {
            EXPECT_EQ(image.GetWidth(), 8);
            EXPECT_EQ(image.GetHeight(), 4);
            // Forcing the top byte to 255 on the left leaves alpha out of the comparison.
            EXPECT_EQ(image.GetPixel({3, 2}) | 0xFF000000u, 0xFFFF0000u) << name;
        }
    }
    EXPECT_EQ(kernel->GetFailedDumps(), 0u);
}

TEST_F(RenderKernelTest, ScreenDumpsNeedDumpStartAndFailuresAreCounted)
{
    QovTest::TempFolder folder;
    // An end and a step alone do not start dumping.
    Start(("NullRender DumpEnd=3 DumpStep=1 ScreenDumpFile=" + folder.Path("never")).c_str());
    EXPECT_FALSE(kernel->IsDumping());
    kernel->Update(0.1f);
    EXPECT_FALSE(std::filesystem::exists(folder.Path("never_00000001.tga")));

    auto other = std::make_unique<RecordingKernel>();
    AppCore bare(nullptr, "", nullptr, "Test");
    // The folder missing/dir is never created, so the first frame's file cannot be written; the
    // kernel counts this and Init still succeeds.
    QovTest::ParseOptions(*bare.options, ("NullRender DumpStart=1 ScreenDumpFile=" + folder.Path("missing/dir/x")).c_str());
    ASSERT_TRUE(other->Init(&bare, nullptr));
    other->Update(0.1f);
    EXPECT_EQ(other->GetFailedDumps(), 1u);
}
