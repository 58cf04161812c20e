/*
 * Runs the kernel's frame loop with recording tasks and a clock that moves only when told to, and
 * checks the order of starts, updates and stops, the frame times and the ways a run can end. The
 * tasks write to one shared journal, which the tests compare line by line. Tasks find the kernel
 * by themselves when constructed, so it must be in place before the first and outlive the last.
 * The later tests cover stop signals, the monitor library, the App wrapper and, in a child
 * process, module start and shutdown.
 */
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Threads/Clock.h"
#include "Qov/KernelStandard/Run/Kernel.h"
#include "Qov/KernelStandard/Run/ModuleTable.h"
#include "Qov/KernelStandard/TempFolder.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/KernelStandard/Run/Task.h"
#include "Qov/Platform/StopSignals.h"

#include <csignal>
#include <unistd.h>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

using namespace Qov;

namespace
{
    class FakeClock : public KernelClock
    {
    public:
        double Now() override { return now; }
        // Moves the time forward instead of waiting, so a sleep counts in the next frame time just
        // as a real one would, while the tests stay fast and exact.
        void Sleep(uint32_t ms) override
        {
            sleeps.push_back(ms);
            now += ms / 1000.0;
        }
        double now = 100.0;
        std::vector<uint32_t> sleeps;
    };

    std::vector<std::string> g_journal;

    // Records its calls as "name.start", "name.update", "name.stop"; its Update runs an optional action.
    class Recorder : public Task
    {
    public:
        Recorder(const char* name, float priority, uint8_t flags = kEnabled) : Task(name, priority, flags) {}
        bool Start(AppCore* core) override
        {
            g_journal.push_back(std::string(GetName().Text()) + ".start");
            if (onStart)
                onStart();
            // With startResult false the base Start is skipped and the failure goes to the kernel.
            // The journal entry and onStart come first, so a failed start is recorded too.
            return startResult && Task::Start(core);
        }
        void Stop() override { g_journal.push_back(std::string(GetName().Text()) + ".stop"); }
        int Update(float dt) override
        {
            g_journal.push_back(std::string(GetName().Text()) + ".update");
            dts.push_back(dt);
            // Takes the front result and drops it unless it is the last: {7, 0, kQuit} gives 7, 0,
            // kQuit and then kQuit again. An empty list gives 0, which keeps the task running.
            int r = results.empty() ? 0 : results.front();
            if (!results.empty() && results.size() > 1)
                results.erase(results.begin());
            // The result is already chosen here, so the action cannot alter what this call
            // returns.
            if (action)
                action();
            return r;
        }
        bool startResult = true;
        std::vector<int> results;   // returned in turn; the last one repeats
        std::vector<float> dts;
        std::function<void()> action;
        std::function<void()> onStart;
    };

    class KernelTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            g_journal.clear();
            // Comes before any Make: no test hands its tasks to the kernel, they join it on
            // construction.
            SetKernel(kernel = new Kernel);
            kernel->SetClock(&clock);
            core = std::make_unique<AppCore>(nullptr, "", nullptr, "Test");
        }
        void TearDown() override
        {
            // The tasks must go while the kernel still exists, because a task leaves its ring when
            // destroyed.
            tasks.clear();
            delete kernel;
            SetKernel(nullptr);
        }
        Recorder* Make(const char* name, float priority, uint8_t flags = Task::kEnabled)
        {
            // The fixture owns the task; the pointer returned is valid until the entry is reset or
            // the list cleared.
            tasks.push_back(std::make_unique<Recorder>(name, priority, flags));
            return tasks.back().get();
        }
        // Ends the run after `frames` frames of the given task.
        void QuitAfter(Recorder* task, int frames)
        {
            // For 3 frames the results become {0, 0, kQuit}. At least one frame is needed, as
            // back() on an empty vector is undefined.
            task->results.assign(static_cast<size_t>(frames), 0);
            task->results.back() = Task::kQuit;
        }
        std::vector<std::string> Updates() const
        {
            std::vector<std::string> out;
            // Keeps the starts as well as the updates, so their relative order can be compared;
            // stops are left out.
            for (auto& s : g_journal)
                if (s.find(".update") != std::string::npos || s.find(".start") != std::string::npos)
                    out.push_back(s);
            return out;
        }

        Kernel* kernel = nullptr;
        FakeClock clock;
        std::unique_ptr<AppCore> core;
        std::vector<std::unique_ptr<Recorder>> tasks;
    };

    using Lines = std::vector<std::string>;
}

TEST_F(KernelTest, TasksStartOnceAndRunInPriorityOrderNewestFirstAmongEquals)
{
    Recorder* late = Make("late", 5.0f);
    Recorder* first = Make("first", 1.0f);
    Recorder* equalOld = Make("equalOld", 3.0f);
    Recorder* equalNew = Make("equalNew", 3.0f);
    Make("disabled", 2.0f, 0);
    // The task with the highest priority number runs last in a frame, so ending the run from it
    // lets both frames complete.
    QuitAfter(late, 2);
    EXPECT_EQ(kernel->Run(core.get()), 0);
    // Starts follow the order of construction and include the disabled task; updates follow the
    // priority number, lowest first, and leave it out.
    EXPECT_EQ(Updates(), (Lines{"late.start", "first.start", "equalOld.start", "equalNew.start", "disabled.start",
                                "first.update", "equalNew.update", "equalOld.update", "late.update",
                                "first.update", "equalNew.update", "equalOld.update", "late.update"}));
    EXPECT_EQ(first->dts.size(), 2u);
    EXPECT_FALSE(Kernel::IsRunning());
    (void)equalOld;
    (void)equalNew;
}

TEST_F(KernelTest, UpdateResultsRemoveTheTaskOrEndTheRunAtOnce)
{
    Recorder* leaver = Make("leaver", 1.0f);
    Recorder* quitter = Make("quitter", 2.0f);
    Recorder* after = Make("after", 3.0f);
    leaver->results = {Task::kRemove};
    // The quit comes in the third frame. Tasks behind the quitter are not reached in it, which is
    // why "after" has only two updates.
    quitter->results = {7, 0, Task::kQuit};   // an unknown result keeps the task
    EXPECT_EQ(kernel->Run(core.get()), 0);
    EXPECT_EQ(leaver->dts.size(), 1u);        // never updated again
    EXPECT_EQ(quitter->dts.size(), 3u);
    EXPECT_EQ(after->dts.size(), 2u);         // not updated in the frame that ended the run
    // Every task is stopped at shutdown in reverse order of construction, the removed one too, and none deleted.
    Lines stops;
    for (auto& s : g_journal)
        if (s.find(".stop") != std::string::npos)
            stops.push_back(s);
    EXPECT_EQ(stops, (Lines{"after.stop", "quitter.stop", "leaver.stop"}));
    EXPECT_FALSE(leaver->IsActive());
}

TEST_F(KernelTest, TasksMadeDuringAFrameStartBeforeTheNextFramesUpdatesAndUnstartedOnesAreStopped)
{
    Recorder* maker = Make("maker", 1.0f);
    QuitAfter(maker, 2);
    int frame = 0;
    // A task made here is not updated in the same frame, even though 0.5 puts it before its maker.
    // In the next frame it is started first and then updated ahead of the maker.
    maker->action = [&] {
        if (frame++ == 0)
            Make("child", 0.5f);
        else
            Make("orphan", 0.5f);   // made in the last frame: never started, still stopped
    };
    EXPECT_EQ(kernel->Run(core.get()), 0);
    EXPECT_EQ(Updates(), (Lines{"maker.start", "maker.update", "child.start", "child.update", "maker.update"}));
    EXPECT_EQ(g_journal.back(), "maker.stop");
    // The journal ends with the stops of orphan, child and maker, newest first, so the orphan's is
    // third from the end.
    EXPECT_EQ(g_journal[g_journal.size() - 3], "orphan.stop");
}

TEST_F(KernelTest, AFailedStartEndsTheRunWithItsFailureAndStopsEveryTask)
{
    Recorder* good = Make("good", 1.0f);
    Recorder* bad = Make("bad", 2.0f);
    Make("never", 3.0f);
    bad->startResult = false;
    EXPECT_EQ(kernel->Run(core.get()), Kernel::kStartFailed);
    EXPECT_TRUE(good->dts.empty());
    // Starting halts at the first failure, so "never" has no start line. It is still stopped, as
    // are the failed task and the one that started well.
    EXPECT_EQ(g_journal, (Lines{"good.start", "bad.start", "never.stop", "bad.stop", "good.stop"}));
}

TEST_F(KernelTest, FrameTimesStartAtZeroAndAreClampedToOneSecond)
{
    Recorder* t = Make("t", 1.0f);
    QuitAfter(t, 4);
    // Each pause passes during one update and shows up as the next frame's time: 0.25 stays, 5.0
    // is cut to 1.0, 0.5 stays. The last one falls in the final frame and is not seen.
    std::vector<double> pauses = {0.25, 5.0, 0.5, 0.0};
    int frame = 0;
    t->action = [&] { clock.now += pauses[static_cast<size_t>(frame++)]; };
    core->options->Parse("-vSync");
    EXPECT_EQ(kernel->Run(core.get()), 0);
    EXPECT_EQ(t->dts, (std::vector<float>{0.0f, 0.25f, 1.0f, 0.5f}));
    EXPECT_TRUE(clock.sleeps.empty());   // vSync: no frame-rate sleep
    EXPECT_EQ(kernel->GetFrameRate(), 0);
}

TEST_F(KernelTest, LockedFrameRateGivesAFixedStepAndClock)
{
    Recorder* t = Make("t", 1.0f);
    QuitAfter(t, 3);
    std::vector<uint32_t> milliseconds;
    t->action = [&] {
        milliseconds.push_back(GetMilliseconds());
        // Three seconds pass in each frame, yet the step stays 1 / 50 = 0.02 s and the millisecond
        // clock moves by 20, so neither depends on the kernel clock.
        clock.now += 3.0;
    };
    core->options->Parse("-lockFPS=50 -vSync");
    EXPECT_EQ(kernel->Run(core.get()), 0);
    EXPECT_EQ(t->dts, (std::vector<float>{0.02f, 0.02f, 0.02f}));
    EXPECT_EQ(milliseconds, (std::vector<uint32_t>{0, 20, 40}));
    EXPECT_FALSE(IsFixedStep());   // the next run starts on the real clock again

    // A rate of zero is not a step.
    g_journal.clear();
    // The task from the first run is still there. With equal priority the newer one is updated
    // first, so it ends this run before the older one's turn.
    Recorder* u = Make("u", 1.0f);
    QuitAfter(u, 1);
    core->options->Parse("-lockFPS=0");
    EXPECT_EQ(kernel->Run(core.get()), 0);
    EXPECT_EQ(kernel->GetFixedStep(), 0.0f);
}

TEST_F(KernelTest, FrameRateSleepsAfterAFastFrame)
{
    Recorder* t = Make("t", 1.0f);
    QuitAfter(t, 3);
    // The first frame leaves 15.43 - 2 = 13.43 ms and sleeps 13; the second leaves 15.43 - 10 =
    // 5.43 ms and sleeps 5; the third takes longer than the target.
    std::vector<double> work = {0.002, 0.010, 0.020};
    int frame = 0;
    t->action = [&] { clock.now += work[static_cast<size_t>(frame++)]; };
    core->options->Parse(Options::kDefaultOptions);
    // Parsed after the defaults, so that this rate is the one that counts.
    core->options->Parse("FrameRate=60");
    EXPECT_EQ(kernel->Run(core.get()), 0);
    EXPECT_EQ(kernel->GetFrameRate(), 60);
    // Frames aim at 1 / (60 x 1.08) s = 15.43 ms; whole milliseconds are slept, and a slow frame sleeps not at all.
    EXPECT_EQ(clock.sleeps, (std::vector<uint32_t>{13, 5}));
}

TEST_F(KernelTest, FindUpdateAndRemoveTasksByName)
{
    Recorder* a = Make("alpha", 1.0f);
    // A task can be found without a run having started it.
    EXPECT_EQ(kernel->FindTask(PooledString("alpha")), a);
    EXPECT_EQ(kernel->FindTask(PooledString("beta")), nullptr);
    a->results = {Task::kRemove};
    // Updates the task outside the frame loop: the time given is passed on unchanged and the
    // task's own result comes back. For an unknown name the result is 0.
    EXPECT_EQ(kernel->UpdateTask(PooledString("alpha"), 1.0f), Task::kRemove);
    EXPECT_EQ(a->dts, (std::vector<float>{1.0f}));
    EXPECT_EQ(kernel->UpdateTask(PooledString("beta"), 1.0f), 0);

    // A task destroyed during a frame leaves the ring.
    Recorder* victim = Make("victim", 2.0f);
    Recorder* killer = Make("killer", 1.5f);
    QuitAfter(killer, 2);
    killer->action = [&] {
        for (auto& t : tasks)
            if (t.get() == victim)
                t.reset();
    };
    EXPECT_EQ(kernel->Run(core.get()), 0);
    EXPECT_EQ(std::count(g_journal.begin(), g_journal.end(), "victim.update"), 0);
}

TEST_F(KernelTest, StopSignalsEndTheRunNormally)
{
    // Without the handler SIGTERM would end the test program itself.
    Platform::InstallStopSignals();
    Recorder* t = Make("t", 1.0f);
    // The handler has run by the time raise returns. The task's result is 0, so only the stop
    // request can end the run, after this one update.
    t->action = [] { std::raise(SIGTERM); };
    EXPECT_EQ(kernel->Run(core.get()), 0);
    EXPECT_EQ(t->dts.size(), 1u);
    EXPECT_EQ(g_journal.back(), "t.stop");
    // The request stays set for the whole process until cleared and would end the runs of later
    // tests as well.
    Platform::ClearStopRequest();
}

// A stop signal during start-up (a task loading for long, a large options file) ends it there: no further task
// starts, no frame runs, the options are not read on, and the run still ends normally.
TEST_F(KernelTest, StopSignalsDuringStartUpEndItThere)
{
    Platform::InstallStopSignals();
    // Every task would raise the signal on starting, so exactly one start line shows that the
    // request is looked at between two starts.
    for (const char* name : {"loader", "other", "third"})
        Make(name, 1.0f)->onStart = [] { std::raise(SIGTERM); };
    EXPECT_EQ(kernel->Run(core.get()), 0);
    EXPECT_EQ(std::count_if(g_journal.begin(), g_journal.end(),
                            [](const std::string& s) { return s.find(".start") != std::string::npos; }),
              1);
    EXPECT_EQ(std::count_if(g_journal.begin(), g_journal.end(),
                            [](const std::string& s) { return s.find(".update") != std::string::npos; }),
              0);

    QovTest::TempFolder folder;
    folder.Write("TestOptions.txt", "-Read=yes");
    Options options;
    // The request from the run above is still pending, so the file is left unread and App's Init
    // below fails without making a core. After ClearStopRequest the same calls succeed.
    options.LoadFile(folder.Path("TestOptions.txt").c_str());
    EXPECT_FALSE(options.Has("Read"));
    App app;
    EXPECT_FALSE(app.Init("Test", "-Windowed", nullptr, nullptr));
    EXPECT_EQ(app.GetCore(), nullptr);
    Platform::ClearStopRequest();
    options.LoadFile(folder.Path("TestOptions.txt").c_str());
    EXPECT_TRUE(options.Has("Read"));
    EXPECT_TRUE(app.Init("Test", "-Windowed", nullptr, nullptr));
}

TEST_F(KernelTest, TheMonitorLibraryLoadsFromBesideTheProgramWhenAskedFor)
{
    struct Row
    {
        const char* options;
        bool loaded;
    } rows[] = {{"-WaveServer=on", true}, {"-WaveServer=ON", true}, {"-WaveServer=off", false}, {"", false}};
    for (const Row& r : rows)
    {
        // A new core for each row, so that an option parsed for one row does not carry over to the
        // next.
        core = std::make_unique<AppCore>(nullptr, "", nullptr, "Test");
        core->options->Parse(r.options);
        bool loaded = false;
        Recorder* t = Make("t", 1.0f);
        t->results = {Task::kQuit};
        // Asked during the run, because the library is gone again once Run has returned.
        t->action = [&] { loaded = kernel->HasMonitorLibrary(); };
        EXPECT_EQ(kernel->Run(core.get()), 0);
        EXPECT_EQ(loaded, r.loaded) << r.options;
        EXPECT_FALSE(kernel->HasMonitorLibrary());
        // Otherwise the quitting tasks of earlier rows would take part in the next run.
        tasks.clear();
    }
    // Not when a task of the monitor's name exists already.
    core->options->Parse("-WaveServer=on");
    Make("WaveServerTask", 9.0f);
    Recorder* t = Make("t", 1.0f);
    // Starts as true, so that only the action, called during the run, can make the check below
    // pass.
    bool loaded = true;
    t->results = {Task::kQuit};
    t->action = [&] { loaded = kernel->HasMonitorLibrary(); };
    kernel->Run(core.get());
    EXPECT_FALSE(loaded);
}

TEST_F(KernelTest, AppFillsItsOptionsAndRunsTheKernelUnderTheRunner)
{
    App empty;
    // Without Init there is no core, and the kernel is not run.
    EXPECT_EQ(empty.RunKernel(), -1);   // no core

    App app;
    // "+Log" appends to the default value with a comma, where "-FrameRate" sets its value.
    ASSERT_TRUE(app.Init("Test", "-FrameRate=60 +Log=Extra:Diag", nullptr, nullptr));
    Options& options = *app.GetCore()->options;
    int rate = 0;
    EXPECT_TRUE(options.GetInt("FrameRate", rate, 0));
    EXPECT_EQ(rate, 60);
    TextBuffer log;
    options.GetText("Log", log);
    EXPECT_STREQ(log.Text(), "File:Err,Extra:Diag");   // the built-in defaults come first
    EXPECT_STREQ(app.GetCore()->applicationName.Text(), "Test");

    Recorder* t = Make("t", 1.0f);
    QuitAfter(t, 2);
    options.Parse("-vSync");
    EXPECT_EQ(app.Run(), 0);
    EXPECT_EQ(t->dts.size(), 2u);

    // Start results are looked at before any frame runs, so this failure decides the result
    // although the earlier task is still there.
    Recorder* failing = Make("failing", 1.0f);
    failing->startResult = false;
    EXPECT_EQ(app.Run(), Kernel::kStartFailed);
}

TEST(ModuleStartup, ModulesMakeTheKernelAndLogTaskAndTheLogEndsAtExit)
{
    QovTest::TempFolder folder;
    // Runs in a child, because the module shutdowns happen only when a process exits. Each step
    // has its own exit code, 3 to 6, so a failure tells where it happened. The log task is
    // disabled but must still be started by the run. The inner braces destroy the App and the
    // quitter before std::exit, which does not destroy locals, so the task leaves the kernel while
    // that still exists.
    EXPECT_EXIT(
        {
            if (chdir(folder.Path().c_str()) != 0)
                std::_Exit(3);
            StartModules();
            Kernel* kernel = GetKernel();
            Task* log = kernel ? kernel->FindTask(PooledString("Log")) : nullptr;
            if (!log || log->IsEnabled() || log->GetPriority() != 0.0f)
                std::_Exit(4);
            {
                App app;
                if (!app.Init("Test", "-vSync", nullptr, nullptr))
                    std::_Exit(5);
                Recorder quitter("quitter", 1.0f);
                quitter.results = {Task::kQuit};
                if (app.Run() != 0 || !log->IsStarted())
                    std::_Exit(6);
            }
            // The module shutdowns run at exit: the kernel goes, then the string pool, then the log ends.
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    std::string text = folder.Read("QovLog.txt");
    EXPECT_NE(text.find("Begin:\r\n"), std::string::npos);
    // "End.\r\n" has 6 characters; on a shorter text the subtraction would wrap and substr would
    // throw.
    ASSERT_GE(text.size(), 6u);
    EXPECT_EQ(text.substr(text.size() - 6), "End.\r\n");
}
