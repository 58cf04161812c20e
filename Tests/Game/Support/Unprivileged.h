#pragma once
// Checks of what happens when a file may not be read mean nothing as root, who reads every file whatever its
// mode: as root they run in a helper, the test program itself started again as the account "nobody" to run the
// one test. A fork that went on to run the test in the child would carry the other threads' state (a lock held
// at the fork, a half-written log) into a process where those threads no longer run; the helper starts afresh.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace QovTest
{
    // The variable that tells the helper where its result goes: the number of the pipe's end it writes to.
    inline constexpr const char* kUnprivilegedResult = "QOV_TEST_UNPRIVILEGED_FD";
    // What `work` answers, beginning so, when it cannot check here: the test is skipped with the rest as the reason.
    inline constexpr std::string_view kUnprivilegedSkip = "skip: ";
    // The test property that marks a test which called RunUnprivileged already in this run of it.
    inline constexpr const char* kUnprivilegedCalled = "unprivileged_helper";

    // A skip answer becomes no answer, with its reason in `why`.
    inline std::optional<std::string> UnprivilegedAnswer(std::string out, std::string& why)
    {
        if (out.compare(0, kUnprivilegedSkip.size(), kUnprivilegedSkip) != 0)
            return out;
        why = out.substr(kUnprivilegedSkip.size());
        return std::nullopt;
    }

    // Runs `work` where file modes bind and returns what it returned: here when this process is not root's, else
    // in the helper, whatever it makes made as "nobody", in folders of its own. Returns nothing, with the reason in
    // `why`, when no helper can be had (no account to drop to, or a build folder that account may not read: the
    // test program is not open to it), or when `work` answered "skip: " and its reason.
    // Once a test: the helper runs the whole test again and answers with the first call it meets, so a second call
    // would be answered with the first one's result. Cases each run as a test of their own (TEST_P); a second call
    // fails the test, as root or not.
    inline std::optional<std::string> RunUnprivileged(const std::function<std::string()>& work, std::string& why)
    {
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        if (test && !std::getenv(kUnprivilegedResult))
        {
            const ::testing::TestResult* result = test->result();
            for (int i = 0; result && i < result->test_property_count(); ++i)
                if (std::string_view(result->GetTestProperty(i).key()) == kUnprivilegedCalled)
                    return std::string("RunUnprivileged was called twice in this test; its helper would answer the "
                                       "second call with the first one's result: give each case a test of its own");
            ::testing::Test::RecordProperty(kUnprivilegedCalled, "called");
        }
        if (const char* fd = std::getenv(kUnprivilegedResult))
        {
            // The helper: its test's result goes back through the pipe, and it ends there.
            const std::string out = ::geteuid() == 0 ? std::string("the helper runs as root") : work();
            const int end = std::atoi(fd);
            size_t done = 0;
            while (done < out.size())
            {
                const ssize_t n = ::write(end, out.data() + done, out.size() - done);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    break;
                done += size_t(n);
            }
            std::_Exit(done == out.size() ? 0 : 1);
        }
        if (::geteuid() != 0)
            return UnprivilegedAnswer(work(), why);
        const passwd* nobody = ::getpwnam("nobody");
        if (!nobody)
        {
            why = "running as root, and there is no account \"nobody\" to drop to";
            return std::nullopt;
        }
        const uid_t uid = nobody->pw_uid;
        const gid_t gid = nobody->pw_gid;
        char exe[4096];
        const ssize_t length = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
        if (!test || length <= 0)
        {
            why = "running as root, and this test program cannot name itself to start again";
            return std::nullopt;
        }
        exe[length] = '\0';
        int pipeEnds[2];
        if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        {
            why = "running as root, and no pipe to a helper";
            return std::nullopt;
        }
        // Everything the child needs is made before the fork: between fork and exec it may only make system calls.
        const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
        const std::string result = std::string(kUnprivilegedResult) + "=" + std::to_string(pipeEnds[1]);
        const std::string unreadable = std::string("skip: the build folder may not be read by the account \"nobody\": ") +
                                       exe + " cannot be run by it";
        const std::string undropped = "the child could not drop root's privileges";
        const std::string unstarted = "the helper could not be started";
        std::vector<char*> argv{exe, const_cast<char*>(filter.c_str()), nullptr};
        std::vector<char*> envp;
        // The helper runs the one test whatever part of the suite this run is: a shard's variables would hand it
        // another part, where the test is not, and it would run nothing. Nor may it write over this run's report.
        for (char** variable = environ; *variable; ++variable)
        {
            const std::string_view name(*variable, std::strcspn(*variable, "="));
            if (name != "GTEST_SHARD_INDEX" && name != "GTEST_TOTAL_SHARDS" && name != "GTEST_SHARD_STATUS_FILE" &&
                name != "GTEST_OUTPUT")
                envp.push_back(*variable);
        }
        envp.push_back(const_cast<char*>(result.c_str()));
        envp.push_back(nullptr);
        const pid_t child = ::fork();
        if (child < 0)
        {
            ::close(pipeEnds[0]);
            ::close(pipeEnds[1]);
            why = "running as root, and no helper could be started";
            return std::nullopt;
        }
        if (child == 0)
        {
            auto tell = [&](const std::string& text) {
                [[maybe_unused]] const ssize_t n = ::write(pipeEnds[1], text.data(), text.size());
                ::_exit(0);
            };
            if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0 || ::geteuid() == 0)
                tell(undropped);
            if (::access(exe, X_OK) != 0)
                tell(unreadable);
            // The helper's own test report would only repeat the result; its errors still show.
            const int quiet = ::open("/dev/null", O_WRONLY);
            if (quiet < 0 || ::dup2(quiet, 1) < 0 || ::fcntl(pipeEnds[1], F_SETFD, 0) != 0)
                tell(unstarted);
            ::execve(exe, argv.data(), envp.data());
            tell(unstarted);
        }
        ::close(pipeEnds[1]);
        std::string out;
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
            if (n > 0)
                out.append(buffer, size_t(n));
        ::close(pipeEnds[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            out += "\n(the unprivileged helper ended with status " + std::to_string(status) + ")";
        return UnprivilegedAnswer(out, why);
    }
}
