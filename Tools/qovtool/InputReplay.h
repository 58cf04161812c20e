#pragma once
// The script runner of "qovtool input replay", open to other hosts: "qovtool ui run" drives the interface with it.
// The runner owns the application core, the input system and the manual clock (from 1000 ms); a host brings its
// window, starts what it needs once the input system runs, answers "frame" and the lines the replay does not know.
#include <cstdint>
#include <string>
#include <vector>

namespace Qov
{
    struct AppCore;
    class HostWindow;
    class Input;
}

namespace QovTool
{
    // A script line's error; the runner reports it as "FILE:LINE: text" and ends with status 1.
    struct ScriptError
    {
        std::string text;
    };
    [[noreturn]] void ThrowScriptError(const std::string& text);

    class ReplayHost
    {
    public:
        virtual ~ReplayHost() = default;
        // The window the scripted events go to, open; null when it cannot be made (reported by the host).
        virtual Qov::HostWindow* OpenWindow(Qov::AppCore& core) = 0;
        // The input system runs; false ends the run.
        virtual bool Start(Qov::Input& input) = 0;
        virtual void Frame(const std::vector<std::string>& words) = 0;
        // A line the replay does not know: false when the host does not know it either.
        virtual bool Execute(const std::vector<std::string>& words, const std::string& line) = 0;
        // Before the input system stops.
        virtual void Stop() = 0;
        // True once the host's program asked to end: the remaining lines are not run (status 0).
        virtual bool Finished() const { return false; }
    };

    // Runs the lines with the host: 0, or 1 after a reported error.
    int RunReplay(ReplayHost* host, const std::vector<std::string>& options, const std::vector<std::string>& lines,
                  const char* file);
    void AdvanceReplayClock(uint32_t milliseconds);
}
