#pragma once
// Checks of what happens when a file may not be read mean nothing as root, who reads every file whatever its
// mode: as root they run in a child process that has become the account "nobody".

#include <functional>
#include <optional>
#include <string>

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace QovTest
{
    // Runs `work` where file modes bind and returns what it returned: here when this process is not root's,
    // else in a child that has dropped to "nobody" (whatever it makes, it makes as that account, in folders of its
    // own). Returns nothing, with the reason in `why`, when no such child can be had.
    inline std::optional<std::string> RunUnprivileged(const std::function<std::string()>& work, std::string& why)
    {
        if (::geteuid() != 0)
            return work();
        const passwd* nobody = ::getpwnam("nobody");
        if (!nobody)
        {
            why = "running as root, and there is no account \"nobody\" to drop to";
            return std::nullopt;
        }
        const uid_t uid = nobody->pw_uid;
        const gid_t gid = nobody->pw_gid;
        int pipeEnds[2];
        if (::pipe(pipeEnds) != 0)
        {
            why = "running as root, and no pipe to a child";
            return std::nullopt;
        }
        const pid_t child = ::fork();
        if (child < 0)
        {
            ::close(pipeEnds[0]);
            ::close(pipeEnds[1]);
            why = "running as root, and no child could be started";
            return std::nullopt;
        }
        if (child == 0)
        {
            ::close(pipeEnds[0]);
            std::string out;
            if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0 || ::geteuid() == 0)
                out = "the child could not drop root's privileges";
            else
                out = work();
            size_t done = 0;
            while (done < out.size())
            {
                const ssize_t n = ::write(pipeEnds[1], out.data() + done, out.size() - done);
                if (n <= 0)
                    break;
                done += size_t(n);
            }
            ::_exit(0);
        }
        ::close(pipeEnds[1]);
        std::string out;
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0)
            out.append(buffer, size_t(n));
        ::close(pipeEnds[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            out += "\n(the unprivileged child ended with status " + std::to_string(status) + ")";
        return out;
    }
}
