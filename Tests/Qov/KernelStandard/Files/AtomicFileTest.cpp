#include "Qov/KernelStandard/Files/AtomicFile.h"
#include "Qov/KernelStandard/Files/File.h"

#include "Qov/KernelStandard/TempFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qov;
using QovTest::TempFolder;

namespace
{
    std::set<std::string> Listing(const TempFolder& dir)
    {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
            names.insert(entry.path().filename().string());
        return names;
    }

    // The name the next temporary of this process takes: the counter is read by taking one name.
    std::string NextTemporaryName()
    {
        char name[32];
        MakeTemporaryName(name, sizeof name);
        unsigned pid = 0, word = 0, counter = 0;
        std::sscanf(name, ".%08X.%08X.T%02X", &pid, &word, &counter);
        std::snprintf(name, sizeof name, ".%08X.%08X.T%02X", pid, word, (counter + 1) & 0xFF);
        return name;
    }
}

// Commit replaces the target whole; abandoning, or dropping the object uncommitted, leaves the old content and
// no temporary; a target through a substitution works alike.
TEST(AtomicFile, ReplacesWholeOrNotAtAll)
{
    TempFolder dir;
    dir.Write("target.cfg", "old");
    struct Case
    {
        const char* what;
        int ending;  // 0 commit, 1 abandon, 2 destructor
        const char* expected;
    };
    const Case cases[] = {{"commit", 0, "new content"}, {"abandon", 1, "old"}, {"destructor", 2, "old"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        dir.Write("target.cfg", "old");
        {
            AtomicFile save;
            ASSERT_TRUE(save.Open(dir.Path("target.cfg").c_str()));
            EXPECT_EQ(Listing(dir).size(), 2u) << "the temporary lies beside the target";
            ASSERT_EQ(save.GetFile().Write("new content", 11, 1), 11);
            if (c.ending == 0)
                EXPECT_TRUE(save.Commit());
            else if (c.ending == 1)
                save.Abandon();
        }
        EXPECT_EQ(dir.Read("target.cfg"), c.expected);
        EXPECT_EQ(Listing(dir), std::set<std::string>{"target.cfg"});
    }

    File::SetSubst("AtomicTest", dir.Path().c_str(), true);
    {
        AtomicFile save;
        ASSERT_TRUE(save.Open("AtomicTest:target.cfg", kFileWriteCompressed));
        ASSERT_EQ(save.GetFile().Write("packed", 6, 1), 6);
        EXPECT_TRUE(save.Commit());
    }
    File::SetSubst("AtomicTest", nullptr, false);
    EXPECT_EQ(dir.Read("target.cfg").substr(0, 4), "CFIL");
    EXPECT_EQ(Listing(dir), std::set<std::string>{"target.cfg"});
}

// Whatever lies at the temporary's name (an unrelated file, or a link to one) is neither written nor followed.
// Whatever lies at the name the save would take (a temporary a killed run left behind, a file, a link planted
// there) is neither written through nor in the way: the save takes the next name, and the leftover stays as it was.
TEST(AtomicFile, PassesWhatLiesAtTheTemporaryName)
{
    for (bool link : {false, true})
    {
        SCOPED_TRACE(link ? "symbolic link" : "plain file");
        TempFolder dir;
        dir.Write("victim", "precious");
        dir.Write("target", "old");
        const std::string name = NextTemporaryName();
        if (link)
            ASSERT_EQ(::symlink(dir.Path("victim").c_str(), dir.Path(name).c_str()), 0);
        else
            dir.Write(name, "precious");
        AtomicFile save;
        ASSERT_TRUE(save.Open(dir.Path("target").c_str()));
        EXPECT_NE(std::string(save.GetTemporary()), dir.Path(name));
        ASSERT_EQ(save.GetFile().Write("new", 3, 1), 3);
        ASSERT_TRUE(save.Commit());
        EXPECT_EQ(dir.Read("target"), "new");
        EXPECT_EQ(dir.Read("victim"), "precious");
        if (!link)
        {
            EXPECT_EQ(dir.Read(name), "precious");
        }
        EXPECT_EQ(Listing(dir).size(), 3u);
    }
}

// SIGTERM and SIGINT in the middle of a save remove the temporary and still end the process by that signal.
TEST(AtomicFile, TerminationSignalsRemoveTheTemporary)
{
    for (int signal : {SIGTERM, SIGINT})
    {
        SCOPED_TRACE(signal);
        TempFolder dir;
        dir.Write("target", "old");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            RemoveTemporariesOnSignals();
            AtomicFile save;
            if (!save.Open(dir.Path("target").c_str()) || save.GetFile().Write("half", 4, 1) != 4)
                ::_exit(3);
            save.GetFile().Commit();
            ::raise(signal);
            ::_exit(4);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), signal);
        EXPECT_EQ(Listing(dir), std::set<std::string>{"target"});
        EXPECT_EQ(dir.Read("target"), "old");
    }
}

// A save killed between creating its temporary and the rename leaves the temporary behind. Only a plain file of
// exactly that name form whose process is gone and that nothing has written for minutes is removed, whether the
// folder is named plainly or through a substitution; a temporary that may still be written (this process's own, a
// live process's, a fresh one whose process only seems gone, as a save in another process namespace or on another
// machine does), anything of another form and anything that is not a plain file (a link even when its target is
// missing) stay.
TEST(AtomicFile, OnlyTheStaleTemporariesOfGoneProcessesAreRemoved)
{
    char own[32];
    MakeTemporaryName(own, sizeof own);
    std::uint32_t ownPid = 0, ownWord = 0;
    ASSERT_TRUE(IsTemporaryName(own, ownPid, ownWord));
    ASSERT_EQ(ownPid, std::uint32_t(::getpid()));
    // A process that has ended: its id names no process now.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    auto Name = [](std::uint32_t pid, std::uint32_t word, const char* form = ".%08X.%08X.T%02X") {
        char name[64];
        std::snprintf(name, sizeof name, form, unsigned(pid), unsigned(word), 5u);
        return std::string(name);
    };
    const std::uint32_t gone = std::uint32_t(child);
    enum Kind { kFile, kFolder, kLink, kDanglingLink, kFreshFile };
    struct Case
    {
        std::string name;
        Kind kind;
        bool removed;
    };
    // No two names agree but for letter case: the finder lists such names once.
    const Case cases[] = {
        {Name(gone, 0x1234ABCD), kFile, true},
        {Name(ownPid, ownWord ^ 1), kFile, true},  // a run before this one that had the same id
        {Name(ownPid, ownWord), kFile, false},     // a save of this process under way
        {Name(std::uint32_t(::getppid()), 0x1234ABCD), kFile, false},
        {Name(gone, 0xABCDEF12, ".%08x.%08x.T%02x"), kFile, false},
        {Name(gone, 0x1234ABCD, ".%07X.%08X.T%02X"), kFile, false},
        {Name(gone, 0x1234ABCD) + "x", kFile, false},
        {Name(gone, 0x2468ACE0, ".%08X.%08X.t%02X"), kFile, false},
        {Name(gone, 0x1234ABCD, "x%08X.%08X.T%02X"), kFile, false},
        {Name(gone, 0x5678ABCD), kFolder, false},
        {Name(gone, 0x9ABCABCD), kLink, false},
        {Name(gone, 0x0BAD0001), kDanglingLink, false},
        {Name(gone, 0x0BAD0002), kFreshFile, false}, // a live save, seen from another process namespace
        {Name(ownPid, ownWord ^ 2), kFreshFile, false},
        {"Bob.cfg.damaged", kFile, false},
    };
    for (const bool substituted : {false, true})
    {
        SCOPED_TRACE(substituted ? "through a substitution" : "plain folder");
        TempFolder dir;
        dir.Write("Bob.cfg", "progress");
        // Everything but the fresh files was last written well before the sweep's age (links themselves too).
        const timespec old[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 2 * kStaleTemporarySeconds, 0}};
        for (const Case& c : cases)
        {
            if (c.kind == kFile || c.kind == kFreshFile)
                dir.Write(c.name, "left");
            else if (c.kind == kFolder)
                std::filesystem::create_directory(dir.Path(c.name));
            else
            {
                ASSERT_EQ(::symlink(dir.Path(c.kind == kLink ? "Bob.cfg" : "gone").c_str(), dir.Path(c.name).c_str()),
                          0);
            }
            if (c.kind != kFreshFile)
            {
                ASSERT_EQ(::utimensat(AT_FDCWD, dir.Path(c.name).c_str(), old, AT_SYMLINK_NOFOLLOW), 0) << c.name;
            }
        }
        int expected = 0;
        for (const Case& c : cases)
            expected += c.removed ? 1 : 0;
        if (substituted)
        {
            File::SetSubst("StaleTest", dir.Path().c_str(), true);
            EXPECT_EQ(RemoveStaleTemporaries("StaleTest:"), expected);
            File::SetSubst("StaleTest", nullptr, false);
        }
        else
            EXPECT_EQ(RemoveStaleTemporaries(dir.Path().c_str()), expected);
        for (const Case& c : cases)
            EXPECT_EQ(std::filesystem::symlink_status(dir.Path(c.name)).type() == std::filesystem::file_type::not_found,
                      c.removed)
                << c.name;
        EXPECT_EQ(dir.Read("Bob.cfg"), "progress");
    }
}
