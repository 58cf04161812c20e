/*
 * Runs failing functions under the guarded runner in a forked child and checks what the fatal
 * report leaves behind: the text on standard error, the exit code and the log file. The child sets
 * up the log, the report and a shutdown handler in that order, and the parent reads the log from
 * the shared temporary folder once the child has ended. The last test calls the formatting
 * functions directly, without a child.
 */
#include "Qov/KernelStandard/Run/Exception.h"
#include "Qov/KernelStandard/Run/FatalReport.h"
#include "Qov/KernelStandard/Run/HardwareException.h"
#include "Qov/KernelStandard/Run/Log.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/KernelStandard/Run/RunGuarded.h"
#include "Qov/KernelStandard/TempFolder.h"
#include "Qov/Platform/FaultingCalls.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <unistd.h>

using namespace Qov;
using QovTest::ReadNull;
using QovTest::Recurse;

namespace
{
    // Has the signature RunGuarded expects. It needs no return, as the macro always throws.
    int ThrowFileError(void*)
    {
        QOV_THROW_FILE("Src/Qov/KernelStandard/File", "Seek failure handle=%d to %d", 3, 40);
    }

    class FatalReportTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // The child must write into the folder made here: fork it, do not run the test again.
            GTEST_FLAG_SET(death_test_style, "fast");
        }

        // In the child: an automated run (no dialog), the log started, the report installed, one handler pushed;
        // the child exits 1 after a fatal error, as the program does.
        void Child(GuardedFunction function)
        {
            setenv("CI", "1", 1);
            // The log is written to the current folder, so the child moves to where the parent
            // will read QovLog.txt. Exit code 3 keeps a failure here apart from the expected 1.
            if (chdir(folder.Path().c_str()) != 0)
                std::_Exit(3);
            Options o;
            o.Parse(Options::kDefaultOptions);
            Log::Start(o);
            InstallFatalReport();
            PushShutdownHandler([](void*) { std::fprintf(stderr, "handler ran\n"); }, nullptr);
            int result = RunGuarded(function, nullptr);
            // After the report the runner refuses further runs.
            int again = RunGuarded([](void*) { return 5; }, nullptr);
            // A refused run gives 0. The second function would return 5, so "results 0 0" shows
            // that it was not called.
            std::fprintf(stderr, "results %d %d\n", result, again);
            std::exit(FatalErrorOccurred() ? 1 : 0);
        }

        QovTest::TempFolder folder;
    };
}

TEST_F(FatalReportTest, EngineExceptionIsReportedToStandardErrorAndTheLog)
{
    // The pattern fixes the order: the report comes first, the handler runs after it. "(.|\n)*"
    // skips over whole lines, such as whatever else is printed between the two.
    EXPECT_EXIT(Child(&ThrowFileError), ::testing::ExitedWithCode(1),
                "A fatal error has occurred.\nFile: Src/Qov/KernelStandard/File\nLine: [0-9]+\nClass: File\n"
                "Reason: Seek failure handle=3 to 40\nNo call stack available\n(.|\n)*handler ran\nresults 0 0\n");
    std::string text = folder.Read("QovLog.txt");
    // Log lines end in "\r\n", while the same report on standard error ends its lines in "\n".
    EXPECT_NE(text.find("ExceptionHandle : Exception ...\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("ExceptionHandle : Class: File\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("ExceptionHandle : Reason: Seek failure handle=3 to 40\r\n"), std::string::npos) << text;
    // "Shutdown.\r\n" is 11 characters long. With a shorter text the subtraction below would wrap
    // and substr would throw.
    ASSERT_GE(text.size(), 11u);
    EXPECT_EQ(text.substr(text.size() - 11), "Shutdown.\r\n");
    // The critical shutdown follows the report, so its log line comes after the log was closed.
    EXPECT_EQ(text.find("Critical Shutdown"), std::string::npos);
}

TEST_F(FatalReportTest, AccessViolationIsReportedWithRegistersAndCallStack)
{
    // For a hardware fault the order is the reverse of the engine exception's: the handler runs
    // before the report. The log is therefore still open during the critical shutdown and must
    // contain its line.
    EXPECT_EXIT(Child(&ReadNull), ::testing::ExitedWithCode(1),
                "handler ran\n(.|\n)*Class: Hardware\nReason: Access Violation\n \nException @ [0-9A-F]{16} in "
                "[^\n]*TestFatalReport\n \nRecoverable exception: No\n \n  RAX: [0-9A-F]{16} (.|\n)*"
                "CS:RIP: [0-9A-F]{4}:[0-9A-F]{16}\n \nFlags: [0-9A-F]{8} \\(CF:[01] ZF:[01] SF:[01]\\)\n \n"
                "Call Stack:\n \n [0-9A-F]{16} - [0-9A-F]{8}\\(\\+[0-9A-F]+\\) [^\n]*TestFatalReport\n"
                "(.|\n)*results 0 0\n");
    std::string text = folder.Read("QovLog.txt");
    EXPECT_NE(text.find("ExceptionHandle : Critical Shutdown ...\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("ExceptionHandle : Reason: Access Violation\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - 11), "Shutdown.\r\n");
}

TEST_F(FatalReportTest, StackOverflowHasNoCallStackLines)
{
    // The results line follows the empty "Call Stack:" section directly and "$" ends the text, so
    // one stack line would break the match.
    EXPECT_EXIT(Child(&Recurse), ::testing::ExitedWithCode(1),
                "Reason: Stack Overflow\n(.|\n)*Call Stack:\n \nresults 0 0\n$");
}

TEST(FaultReport, ReasonsAndDiagnosticsStayWithinTheirFields)
{
    struct Row
    {
        uint32_t code;
        const char* reason;
    } rows[] = {{0xC0000005, "Access Violation"},
                {0xC0000090, "Floating Point Invalid Operaton"},
                {0xE06D7363, "C++ Exception"},
                {0x12345678, "Unknown Exception - 12345678h"},
                {0xC00000FE, "Unknown Exception - c00000feh"}};
    // Codes with a text of their own give that text; others show the code as eight lower-case hex
    // digits, as 0xC00000FE gives "c00000feh".
    for (const Row& r : rows)
    {
        char reason[256];
        FormatFaultReason(r.code, reason, sizeof reason);
        EXPECT_STREQ(reason, r.reason);
    }

    Platform::FaultRecord record;
    record.code = 0xC0000005;
    // Both addresses point to real code of the test program, which gives the call stack an address
    // to start from.
    record.rip = record.address = reinterpret_cast<uint64_t>(&ReadNull);
    HardwareException& e = HardwareException::FromFault(record);
    EXPECT_STREQ(e.GetClass(), "Hardware");
    EXPECT_STREQ(e.GetReason(), "Access Violation");
    std::string stack = e.GetCallStack();
    EXPECT_LT(stack.size(), 4096u);
    EXPECT_NE(stack.find("Call Stack:\r\n \r\n "), std::string::npos);

    char small[300];
    // The count returned leaves out the terminator: it equals the length of the text and stays
    // below 300 even when the buffer is small.
    size_t n = FormatFaultDiagnostics(record, small, sizeof small);
    EXPECT_LT(n, sizeof small);
    EXPECT_EQ(std::string(small).size(), n);
}
