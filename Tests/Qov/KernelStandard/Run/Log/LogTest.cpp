#include "Qov/KernelStandard/Run/Log.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/KernelStandard/TempFolder.h"
#include "Qov/KernelStandard/Run/Version.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <unistd.h>

using namespace Qov;

namespace
{
    double g_fakeNow = 1000.0;
    double FakeNow() { return g_fakeNow; }

    // The text with the thread number of every line header (eight hexadecimal digits between the level character
    // and the level name) replaced by "T", so that the rest can be compared exactly.
    std::string MaskThreads(std::string text)
    {
        for (size_t i = 0; i + 15 <= text.size(); ++i)
        {
            bool header = std::string(" !?+-").find(text[i]) != std::string::npos && text[i + 1] == ' ' &&
                          text.find_first_not_of("0123456789ABCDEF", i + 2) == i + 10 && text[i + 10] == ' ' &&
                          std::string("None Err  Warn Diag Prog").find(text.substr(i + 11, 4)) != std::string::npos;
            if (header)
                text.replace(i + 2, 8, "T");
        }
        return text;
    }

    std::string Header()
    {
        return std::string("Qov v") + kEngineVersion + " Build " + kBuildMajor + "." + kBuildMinor + " on " +
               kBuildDate + " at " + kBuildTime + ".\r\n\r\n";
    }

    class LogFile : public ::testing::Test
    {
    protected:
        // Runs body in a child process with the log started from the options text, then ends the log there.
        template <class Body>
        void InChild(const std::string& options, Body body)
        {
            EXPECT_EXIT(
                {
                    if (chdir(folder.Path().c_str()) != 0)
                        std::_Exit(3);
                    Log::SetTimeSource(&FakeNow);
                    Options o;
                    o.Parse(Options::kDefaultOptions);
                    o.Parse(options.c_str());
                    Log::Start(o);
                    body();
                    Log::End();
                    std::exit(0);
                },
                ::testing::ExitedWithCode(0), "");
        }

        QovTest::TempFolder folder;
    };
}

TEST_F(LogFile, LinesCarryLevelThreadTimeAndSourceBetweenBeginAndEnd)
{
    InChild("-Log=ExceptionHandler:Diag", [] {
        LogSource* s = Log::GetSource("exceptionhandler");   // found without regard to case
        s->SetLevel(kLogErr);
        g_fakeNow = 1125.5;
        Log::Print(s, "Exception %s", "...");
        s->SetLevel(kLogDiag);
        g_fakeNow = 1000.25;
        Log::Print(s, "%d", 7);
        LogSource* longName = Log::GetSource("AVeryLongSourceNameIndeed");
        longName->SetLevel(kLogWarn);
        Log::Print(longName, "x");
        // A message that ends its own line still makes one line, not a line and a blank one.
        Log::Print(longName, "own line\n");
        Log::Print(longName, "own line %d\r\n", 2);
    });
    std::string text = folder.Read("QovLog.txt");
    ASSERT_EQ(text.substr(0, Header().size()), Header());
    std::string body = text.substr(Header().size());
    EXPECT_EQ(MaskThreads(body), "Begin:\r\n"
                                 "! T Err    2:05.5 ExceptionHandle : Exception ...\r\n"
                                 "+ T Diag   0:00.2 ExceptionHandle : 7\r\n"
                                 "? T Warn   0:00.2 AVeryLongSource : x\r\n"
                                 "? T Warn   0:00.2 AVeryLongSource : own line\r\n"
                                 "? T Warn   0:00.2 AVeryLongSource : own line 2\r\n"
                                 "End.\r\n");
    EXPECT_NE(body.find("! 0"), std::string::npos);   // the thread number in eight digits
}

TEST_F(LogFile, FlagsSetThresholdOutputsAndFormat)
{
    InChild("-Log=ExceptionHandler:Diag:newlines=off,Quiet:file=off,Plain:displaymodulename=off:Prog", [] {
        LogSource* e = Log::GetSource("ExceptionHandler");
        EXPECT_EQ(e->threshold, kLogDiag);
        if (!e->IsEnabled(kLogDiag) || e->IsEnabled(kLogProg))
            std::exit(4);
        e->SetLevel(kLogDiag);
        Log::Print(e, "a");
        Log::Print(e, "b\r\n");
        LogSource* quiet = Log::GetSource("Quiet");
        quiet->SetLevel(kLogErr);
        Log::Print(quiet, "never in the file");
        LogSource* plain = Log::GetSource("Plain");
        if (plain->threshold != kLogProg)
            std::exit(5);
        Log::Print(plain, "bare");
        // The default source threshold is Warn: a Diag message is not enabled.
        if (Log::GetSource("Fresh")->IsEnabled(kLogDiag) || !Log::GetSource("Fresh")->IsEnabled(kLogWarn))
            std::exit(6);
    });
    std::string body = folder.Read("QovLog.txt").substr(Header().size());
    EXPECT_EQ(MaskThreads(body), "Begin:\r\n+ T Diag   0:00.0 ExceptionHandle : a+ T Diag   0:00.0 ExceptionHandle : b\r\n"
                                 "bare\r\nEnd.\r\n");
}

// Whether a line is in the file as soon as it is written, before the log ends: "-LogFlush" alone asks for it as
// "-LogFlush=on" does; the built-in "-LogFlush-" leaves lines in the file's buffer.
TEST_F(LogFile, LogFlushWritesEachLineAtOnce)
{
    const struct
    {
        const char* options;
        bool flushed;
    } cases[] = {{"-LogFlush", true}, {"-LogFlush=on", true}, {"-LogFlush+", true}, {"", false}, {"-LogFlush-", false},
                 {"-LogFlush=off", false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.options);
        const std::string path = folder.Path("QovLog.txt");
        InChild(c.options, [&] {
            LogSource* s = Log::GetSource("ExceptionHandler");
            s->SetLevel(kLogErr);
            Log::Print(s, "written");
            std::ifstream file(path, std::ios::binary);
            std::stringstream text;
            text << file.rdbuf();
            if ((text.str().find("written") != std::string::npos) != c.flushed)
                std::exit(4);
        });
    }
}

TEST_F(LogFile, NoLogKeepsOnlyTheHeaderAndDisablesEverySource)
{
    InChild("-NoLog", [] {
        if (Log::GetSource("File")->IsEnabled(kLogErr) || !Log::IsNoLog() || Log::HasFile())
            std::exit(4);
        Log::Print(Log::GetSource("File"), "dropped");
    });
    EXPECT_EQ(folder.Read("QovLog.txt"), Header() + "Log Disabled.\r\n");
}

TEST_F(LogFile, AnEmptyFileNameKeepsNoFile)
{
    InChild("-LogFile=", [] {
        if (Log::HasFile() || !Log::IsNoLog())
            std::exit(4);
    });
    EXPECT_FALSE(std::ifstream(folder.Path("QovLog.txt")).good());
}

// A symbolic link at the log's name (to a file or to nowhere) is not followed, with or without -NoLog: the
// target keeps its content, nothing is created through the link, and the run goes on without a file.
TEST_F(LogFile, ASymbolicLinkAtTheLogsNameIsNotFollowed)
{
    for (const char* options : {"", "-NoLog"})
    {
        SCOPED_TRACE(options);
        folder.Write("precious.txt", "keep me");
        ::unlink(folder.Path("QovLog.txt").c_str());
        ::unlink(folder.Path("dangling.txt").c_str());
        ASSERT_EQ(::symlink(folder.Path("precious.txt").c_str(), folder.Path("QovLog.txt").c_str()), 0);
        ASSERT_EQ(::symlink(folder.Path("dangling.txt").c_str(), folder.Path("Other.txt").c_str()), 0);
        InChild(options, [] {
            if (Log::HasFile())
                std::exit(4);
            Log::Print(Log::GetSource("File"), "dropped");
        });
        InChild(std::string(options) + " -LogFile=Other.txt", [] {});
        EXPECT_EQ(folder.Read("precious.txt"), "keep me");
        EXPECT_FALSE(std::ifstream(folder.Path("dangling.txt")).good());
        ::unlink(folder.Path("Other.txt").c_str());
    }
}

TEST_F(LogFile, ShutdownWritesItsLineAndLaterWritesAreSkipped)
{
    InChild("-LogFile=other.txt", [] {
        LogSource* s = Log::GetSource("ExceptionHandler");
        s->SetLevel(kLogErr);
        Log::Print(s, "first");
        Log::Shutdown(false);
        Log::Print(s, "after");
        Log::Shutdown(false);
    });
    std::string other = folder.Read("other.txt");
    std::string body = other.substr(Header().size());
    EXPECT_EQ(MaskThreads(body), "Begin:\r\n! T Err    0:00.0 ExceptionHandle : first\r\nShutdown.\r\n");
}

TEST_F(LogFile, TheTapSeesEveryLineWrittenWhileItIsSetWhateverTheOutputs)
{
    InChild("-Log=Quiet:file=off", [] {
        std::string seen;
        Log::Tap tap = [](const char* line, void* context) { *static_cast<std::string*>(context) += line; };
        LogSource* quiet = Log::GetSource("Quiet");
        quiet->SetLevel(kLogErr);
        Log::Print(quiet, "before");
        Log::SetTap(tap, &seen);
        Log::Print(quiet, "during %d", 1);
        Log::SetTap(nullptr, nullptr);
        Log::Print(quiet, "after");
        if (seen.find("before") != std::string::npos || seen.find("after") != std::string::npos ||
            seen.find("Quiet           : during 1\r\n") == std::string::npos)
            std::exit(5);
    });
    EXPECT_EQ(folder.Read("QovLog.txt").find("during"), std::string::npos) << "the source writes no file";
}
