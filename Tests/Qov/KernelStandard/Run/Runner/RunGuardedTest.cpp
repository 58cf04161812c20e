/*
 * Checks how RunGuarded passes results on and how it turns engine exceptions, assertions and
 * foreign C++ exceptions into reports, log lines and shutdown handler calls. A shutdown changes
 * state of the whole process, so tests that cause one run inside EXPECT_EXIT, each in its own
 * child process. There the hooks and handlers append to gRecord, and ExitChecking compares that
 * sequence with the expected one and turns the outcome into the exit code. Other non-zero codes
 * tell which earlier condition did not hold.
 */
#include "Qov/KernelStandard/Run/Exception.h"
#include "Qov/KernelStandard/Run/RunGuarded.h"
#include "Qov/KernelStandard/Threads/Thread.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Qov;

namespace
{
    // What the hooks and handlers saw, in one child process.
    struct Record
    {
        // Compared as a whole, so order and number of the events both matter.
        std::vector<std::string> events;
        ReportAnswer answer = ReportAnswer::Terminate;
        bool presentThrows = false;
    };
    Record gRecord;

    void Note(const std::string& text)
    {
        gRecord.events.push_back(text);
    }

    // Stands in for the report display. It throws before noting anything, so a display that fails
    // leaves no "report" event behind.
    ReportAnswer Present(const Exception& exception)
    {
        if (gRecord.presentThrows)
            throw std::runtime_error("no display");
        Note(std::string("report ") + exception.GetClass() + " " + exception.GetReason());
        return gRecord.answer;
    }

    // Leaves foreignFault at its default, so foreign exceptions take the runner's own path in the
    // tests that use these hooks.
    void InstallRecordingHooks()
    {
        RunnerHooks hooks;
        hooks.presentReport = &Present;
        hooks.reportFailed = [] { Note("report failed"); };
        hooks.log = [](const char* text) { Note(std::string("log ") + text); };
        SetRunnerHooks(hooks);
    }

    // The data pointer is the label the handler was pushed with. It is only read, which is why the
    // tests can pass string literals through const_cast.
    void NoteHandler(void* data)
    {
        Note(std::string("handler ") + static_cast<const char*>(data));
    }

    // Has the signature RunGuarded and Thread expect, but leaves by the exception, so no value is
    // returned.
    int ThrowFile(void*)
    {
        QOV_THROW_FILE("Src/Qov/KernelStandard/File", "Size() failed to get file length");
    }

    int Return7(void*)
    {
        return 7;
    }

    // Ends the child process with 0 when the events are as expected, printing them otherwise.
    [[noreturn]] void ExitChecking(const std::vector<std::string>& expected)
    {
        if (gRecord.events == expected)
            std::exit(0);
        for (const std::string& event : gRecord.events)
            std::fprintf(stderr, "event: %s\n", event.c_str());
        std::exit(1);
    }

    class RunGuardedTest : public ::testing::Test
    {
    protected:
        // In this style the child starts the test program afresh and runs just the one death test,
        // so it inherits no threads and finds gRecord in its initial state.
        void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
    };
}

TEST_F(RunGuardedTest, PassesTheResultThroughNestedRuns)
{
    struct Inner
    {
        static int Run(void* data)
        {
            *static_cast<int*>(data) = GetRunnerNesting();
            // The inner run gives 7 and the outer body adds 1, so the 8 below shows that both
            // results were handed through.
            return RunGuarded(&Return7, nullptr) + 1;
        }
    };
    int nestingInside = 0;
    EXPECT_EQ(RunGuarded(&Inner::Run, &nestingInside), 8);
    // The nesting is read before the inner run starts, so it counts the outer run alone.
    EXPECT_EQ(nestingInside, 1);
    EXPECT_EQ(GetRunnerNesting(), 0);
    // A null body is accepted and gives 0.
    EXPECT_EQ(RunGuarded(nullptr, nullptr), 0);
}

TEST_F(RunGuardedTest, EngineExceptionIsReportedOnStandardErrorAndStopsFurtherRuns)
{
    // No hooks are installed, so the report goes to standard error, where the regular expression
    // looks for it; hence the escaped parentheses. Exit code 1 means a wrong result or handler
    // record. Code 2 means the runner was not shutting down or the second run gave something other
    // than 0; had Return7 been run, it would have given 7.
    EXPECT_EXIT(
        {
            ShutdownHandlerNode* node = PushShutdownHandler(&NoteHandler, const_cast<char*>("app"));
            const int result = RunGuarded(&ThrowFile, nullptr);
            PopShutdownHandler(node);
            if (result != 0 || gRecord.events != std::vector<std::string>{"handler app"})
                std::exit(1);
            // Terminate was the answer: nothing runs any more.
            std::exit(RunGuarded(&Return7, nullptr) == 0 && IsRunnerShuttingDown() ? 0 : 2);
        },
        ::testing::ExitedWithCode(0),
        "Class: File\r\nReason: Size\\(\\) failed to get file length\r\n");
}

TEST_F(RunGuardedTest, ReportShowsTheSourceAndLineOfTheThrow)
{
    // This constructor is given no class, so the report says "Unknown".
    const Exception exception("Src/Qov/KernelStandard/File", 120, "Write() failed");
    EXPECT_EQ(FormatFatalReport(exception),
              "File: Src/Qov/KernelStandard/File\r\nLine: 120\r\nClass: Unknown\r\nReason: Write() failed\r\n"
              "No call stack available\r\n");
    // Without a source the File and Line lines are both left out instead of being printed empty.
    const Exception anonymous(nullptr, 0, "x");
    EXPECT_EQ(FormatFatalReport(anonymous), "Class: Unknown\r\nReason: x\r\nNo call stack available\r\n");
}

TEST_F(RunGuardedTest, ContinueStillEndsTheRunAndTheReportIsShownOnce)
{
    // Continue does not save the run, which still returns 0 after the shutdown handlers, but it
    // leaves the runner open for another one. "handler app" is expected twice because a shutdown
    // calls the handlers without removing them; the node stays registered until it is popped.
    EXPECT_EXIT(
        {
            InstallRecordingHooks();
            gRecord.answer = ReportAnswer::Continue;
            ShutdownHandlerNode* node = PushShutdownHandler(&NoteHandler, const_cast<char*>("app"));
            if (RunGuarded(&ThrowFile, nullptr) != 0 || IsRunnerShuttingDown())
                std::exit(2);
            // The second exception finds the report used up: it is not shown again.
            if (RunGuarded(&ThrowFile, nullptr) != 0)
                std::exit(3);
            PopShutdownHandler(node);
            ExitChecking({"log Exception ...", "report File Size() failed to get file length",
                          "log Critical Shutdown ...", "handler app", "log Critical Shutdown ...", "handler app"});
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(RunGuardedTest, AssertionRunsTheHandlersNewestFirstWithoutAReport)
{
    // The node popped lies between two others, so the list must close up around it, and popping
    // null must change nothing. A result of 5 would mean that execution went on past the
    // assertion. The expected events hold no "report" entry, although the hook for it is
    // installed.
    EXPECT_EXIT(
        {
            InstallRecordingHooks();
            ShutdownHandlerNode* first = PushShutdownHandler(&NoteHandler, const_cast<char*>("first"));
            ShutdownHandlerNode* popped = PushShutdownHandler(&NoteHandler, const_cast<char*>("popped"));
            PushShutdownHandler(&NoteHandler, const_cast<char*>("last"));
            PopShutdownHandler(popped);
            PopShutdownHandler(nullptr);
            const int result = RunGuarded([](void*) -> int { QOV_ASSERT(false); return 5; }, nullptr);
            PopShutdownHandler(first);
            // An assertion does not stop later runs.
            if (result != 0 || RunGuarded(&Return7, nullptr) != 7)
                std::exit(2);
            ExitChecking({"log Critical Shutdown ...", "handler last", "handler first"});
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(RunGuardedTest, FailingHandlerSkipsTheRestAndReentryReturnsAtOnce)
{
    // Handlers run newest first: the reentering one, then the one that throws, and "skipped" would
    // come last. The exception ends the walk with the failure line, so "skipped" never appears.
    EXPECT_EXIT(
        {
            InstallRecordingHooks();
            PushShutdownHandler(&NoteHandler, const_cast<char*>("skipped"));
            PushShutdownHandler([](void*) { throw std::runtime_error("broken"); }, nullptr);
            PushShutdownHandler(
                [](void*) {
                    Note("reentering");
                    // Called while a shutdown is already under way, so it must return without
                    // logging. A second pass would add another "log Critical Shutdown ..." event.
                    CriticalShutdown();
                },
                nullptr);
            CriticalShutdown();
            ExitChecking({"log Critical Shutdown ...", "reentering", "log Critical Shutdown failure!"});
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(RunGuardedTest, ReportThatCannotBeShownTerminates)
{
    // The Continue answer is never returned, because Present throws first. That the runner is
    // shutting down afterwards shows that a failed report counts as Terminate.
    EXPECT_EXIT(
        {
            InstallRecordingHooks();
            gRecord.presentThrows = true;
            gRecord.answer = ReportAnswer::Continue;
            if (RunGuarded(&ThrowFile, nullptr) != 0 || !IsRunnerShuttingDown())
                std::exit(2);
            ExitChecking({"log Exception ...", "report failed", "log Critical Shutdown ..."});
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(RunGuardedTest, ForeignExceptionIsReportedAsACppException)
{
    // Here the shutdown is logged before the exception and its report, the reverse of the order
    // for an engine exception. The exception's own text "x" does not reach the report.
    EXPECT_EXIT(
        {
            InstallRecordingHooks();
            const int result = RunGuarded([](void*) -> int { throw std::logic_error("x"); }, nullptr);
            if (result != 0 || !IsRunnerShuttingDown())
                std::exit(2);
            ExitChecking({"log Critical Shutdown ...", "log Exception ...", "report Unknown C++ Exception"});
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(RunGuardedTest, ForeignFaultAnsweredContinueReachesTheOuterHandler)
{
    EXPECT_EXIT(
        {
            RunnerHooks hooks;
            hooks.foreignFault = [] {
                try
                {
                    // Rethrows the exception being handled in order to learn its type. This works
                    // only because the runner calls the hook while it is handling that exception;
                    // with none active, a bare throw ends the program.
                    throw;
                }
                catch (const std::logic_error& error)
                {
                    Note(std::string("fault ") + error.what());
                }
                // Makes the runner let the exception travel on out of RunGuarded instead of ending
                // the run with 0.
                return ReportAnswer::Continue;
            };
            SetRunnerHooks(hooks);
            try
            {
                RunGuarded([](void*) -> int { throw std::logic_error("inner"); }, nullptr);
                // Reached only if RunGuarded returned normally, that is, if it swallowed the
                // exception.
                std::exit(2);
            }
            catch (const std::logic_error&)
            {
                // The run was left by an exception, yet the nesting must be back at 0, which is
                // checked next.
                Note("outer");
            }
            if (GetRunnerNesting() != 0)
                std::exit(3);
            ExitChecking({"fault inner", "outer"});
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(RunGuardedTest, ExceptionInAThreadIsReportedAndEndsItWithExitCodeZero)
{
    // The body of a Thread is guarded like a run, so the exception ends only that thread, with
    // exit code 0. The second thread would give 7 if its body ran. The main thread reads gRecord
    // only after Stop has delivered the exit code, so it does not race with the hooks called from
    // the thread.
    EXPECT_EXIT(
        {
            InstallRecordingHooks();
            Thread thread(&ThrowFile, nullptr);
            const int exitCode = thread.Stop();
            // Once the report answered Terminate, a new thread's body is not run at all.
            Thread later(&Return7, nullptr);
            const int laterCode = later.Stop();
            if (exitCode != 0 || laterCode != 0 || !IsRunnerShuttingDown())
                std::exit(2);
            ExitChecking({"log Exception ...", "report File Size() failed to get file length",
                          "log Critical Shutdown ..."});
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(RunGuardedTest, ThreadsEnterAndLeaveTheRunnerTogether)
{
    struct Work
    {
        // Starts one guarded run per level and adds 1 on the way back. From depth 3 the innermost
        // call gives 1 and three levels add 1 each, which makes 4.
        static int Nest(void* data)
        {
            auto* depth = static_cast<int*>(data);
            if (*depth == 0)
                return 1;
            // All levels share the one int, so it must drop before the next run starts, or the
            // recursion would not end.
            --*depth;
            return RunGuarded(&Nest, data) + 1;
        }
        static int Run(void*)
        {
            int total = 0;
            for (int i = 0; i < 200; ++i)
            {
                // Set again for each round, because Nest has counted it down to 0.
                int depth = 3;
                total += RunGuarded(&Nest, &depth);
            }
            return total;
        }
    };
    // All four threads are started before the first Stop, so their entries into and exits from the
    // runner can overlap.
    std::vector<std::unique_ptr<Thread>> threads;
    for (int i = 0; i < 4; ++i)
        threads.push_back(std::make_unique<Thread>(&Work::Run, nullptr));
    // 200 rounds of 4 make 800 per thread; a run that was refused or cut short would lower the
    // sum.
    for (auto& thread : threads)
        EXPECT_EQ(thread->Stop(), 200 * 4);
    EXPECT_EQ(GetRunnerNesting(), 0);
}
