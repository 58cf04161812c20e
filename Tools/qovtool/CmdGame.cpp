// qovtool game run: the game's application on the null display over a data folder, driven by a script of input
// replay lines (keys, mouse, waits, frames) and interface lines (click NAME, rect NAME), with "screen" printing
// the current page and its back stack. Every page switch is printed as the log writes it. "until TEXT [FRAMES]"
// runs frames until a log line written since the previous "until" holds TEXT (one word, or a text in double
// quotes) and prints "log " and that line from TEXT on; "project X Y Z" prints the window pixel of a world point
// as "screen PX PY", and "sight X Y Z" prints "sight hidden" when the level's land stands between the camera and
// the point, "sight member" when on the load test a member of the bridge that does not run through the point is
// the nearest thing in the way, "sight clear" otherwise.
#include "Commands.h"
#include "InputReplay.h"
#include "UiScript.h"
#include "UiresSession.h"

#include "Game/App/Trellan.h"
#include "Game/Level/Level.h"
#include "Game/Objects/TrxSimMirrors.h"
#include "Qov/Interface/Desktop.h"
#include "Qov/KernelStandard/Run/Log.h"
#include "Qov/Render3DCore/Camera.h"
#include "Qov/Render3DCore/CollisionResult.h"
#include "Qov/Render3DCore/Line.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Run/Kernel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace QovTool
{
    namespace
    {
        class ScriptedGame : public Trellan::Trellan
        {
        public:
            ScriptedGame() : Trellan::Trellan("") {}

        protected:
            void Switched(int32_t from, int32_t to) override
            {
                std::printf("Screen %d -> %d (back stack: %s)\n", from, to, DescribeBackStack().c_str());
                std::fflush(stdout);
            }
        };

        class GameRunHost : public ReplayHost
        {
        public:
            GameRunHost() { Qov::Log::SetTap(&GameRunHost::Collect, this); }
            ~GameRunHost() override
            {
                Stop();
                Qov::Log::SetTap(nullptr, nullptr);
            }

            Qov::HostWindow* OpenWindow(Qov::AppCore& core) override
            {
                m_core = &core;
                if (!Qov::GetKernel())
                {
                    m_ownKernel = new Qov::Kernel;
                    Qov::SetKernel(m_ownKernel);
                }
                Qov::GetKernel()->Start(&core);
                m_game = std::make_unique<ScriptedGame>();
                if (!m_game->Start(&core))
                {
                    // The game logs the step that failed and why: that line is the answer.
                    const size_t at = m_logged.find("The start failed");
                    std::string why = "its log says at which step";
                    if (at != std::string::npos)
                        why = m_logged.substr(at, m_logged.find_first_of("\r\n", at) - at);
                    Fail("game run", ("the game did not start (" + why + ")").c_str());
                    return nullptr;
                }
                return core.hostWindow;
            }

            bool Start(Qov::Input&) override { return true; }

            void Frame(const std::vector<std::string>& words) override
            {
                int n = 1;
                if (words.size() > 1 && (!ParseInt(words[1].c_str(), n) || n < 0 || n > 100000))
                    ThrowScriptError("frame [N]: a count of frames");
                for (int i = 0; i < n; ++i)
                    OneFrame();
            }

            bool Execute(const std::vector<std::string>& w, const std::string& line) override
            {
                const std::string& verb = w[0];
                if (verb == "screen" && w.size() == 1)
                    std::printf("screen %d back %s\n", m_game->GetCurrentId(), m_game->DescribeBackStack().c_str());
                else if (verb == "until" && w.size() > 1)
                    Until(line);
                else if (verb == "project" || verb == "sight")
                    Project(w);
                else if (!m_pointer.Execute(w, Desktop(), nullptr, *m_core, [this] { OneFrame(); }))
                    return false;
                std::fflush(stdout);
                return true;
            }

            void Stop() override
            {
                if (m_game)
                {
                    m_game->Stop();
                    m_game.reset();
                }
                if (m_ownKernel)
                {
                    Qov::SetKernel(nullptr);
                    delete m_ownKernel;
                    m_ownKernel = nullptr;
                }
            }

        private:
            static void Collect(const char* line, void* context)
            {
                static_cast<GameRunHost*>(context)->m_logged += line;
            }

            // Consumes the collected log up to the end of the first line holding the text, and prints that line
            // from the text on (a script reads the values the game logged there).
            bool TakeLogged(const std::string& text)
            {
                const size_t at = m_logged.find(text);
                if (at == std::string::npos)
                    return false;
                const size_t end = m_logged.find('\n', at + text.size());
                std::string found = m_logged.substr(at, end == std::string::npos ? std::string::npos : end - at);
                while (!found.empty() && (found.back() == '\r' || found.back() == '\n'))
                    found.pop_back();
                std::printf("log %s\n", found.c_str());
                m_logged.erase(0, end == std::string::npos ? m_logged.size() : end + 1);
                return true;
            }

            void Until(const std::string& line)
            {
                const char* usage = "until TEXT [FRAMES]: a word or a \"quoted text\", and a count of frames";
                std::string rest = line.substr(line.find("until") + 5);
                const size_t first = rest.find_first_not_of(" \t");
                rest.erase(0, first == std::string::npos ? rest.size() : first);
                std::string text, tail;
                if (!rest.empty() && rest[0] == '"')
                {
                    const size_t close = rest.find('"', 1);
                    if (close == std::string::npos || close == 1)
                        ThrowScriptError(usage);
                    text = rest.substr(1, close - 1);
                    tail = rest.substr(close + 1);
                }
                else
                {
                    const size_t blank = rest.find_first_of(" \t");
                    text = rest.substr(0, blank);
                    tail = blank == std::string::npos ? "" : rest.substr(blank);
                }
                const size_t digits = tail.find_first_not_of(" \t");
                tail.erase(0, digits == std::string::npos ? tail.size() : digits);
                while (!tail.empty() && (tail.back() == ' ' || tail.back() == '\t'))
                    tail.pop_back();
                int frames = 3000;
                if (!tail.empty() && (!ParseInt(tail.c_str(), frames) || frames < 0 || frames > 1000000))
                    ThrowScriptError(usage);
                for (int i = 0; !TakeLogged(text); ++i)
                {
                    if (i == frames)
                        ThrowScriptError("until: no log line held \"" + text + "\" after " + std::to_string(frames) +
                                         " frames");
                    OneFrame();
                }
            }

            // "project X Y Z": the window pixel of a world point; "sight X Y Z": whether the level's land stands
            // between the camera and the point.
            void Project(const std::vector<std::string>& w)
            {
                float v[3];
                for (int i = 0; i < 3; ++i)
                {
                    char* end = nullptr;
                    v[i] = w.size() == 4 ? std::strtof(w[i + 1].c_str(), &end) : 0.0f;
                    if (!end || *end || !std::isfinite(v[i]))
                        ThrowScriptError("project X Y Z: three numbers");
                }
                Qov::Camera* camera = m_game->GetCamera();
                int32_t x = 0, y = 0, width = 0, height = 0;
                if (!camera || !m_game->GetViewportRect(x, y, width, height) || width <= 0 || height <= 0)
                    ThrowScriptError("project: the game has no 3-D view");
                Qov::Vector3 point(v[0], v[1], v[2]);
                if (w[0] == "sight")
                {
                    // A hit short of the point itself: a point lying on the land is in sight.
                    const Trellan::Level* level = m_game->GetCurrentLevel();
                    Qov::Vector3 hit, normal;
                    float t = 0.0f;
                    const bool hidden =
                        level && level->landMap.IntersectSegment(camera->GetPosition(), point, hit, normal, t) && t < 0.99f;
                    if (hidden)
                    {
                        std::printf("sight hidden\n");
                        return;
                    }
                    // The nearest hit on the way: the member the point lies on shows its own near side first, so a
                    // hit only hides the point when it is on a member whose axis passes away from it.
                    Qov::CollisionResult nearest(Qov::CollisionResult::kFar);
                    Qov::Particle* root = camera->GetSceneRoot();
                    const bool struck = root && root->TestCollision(Qov::LineSegment(camera->GetPosition(), point),
                                                                    nearest, nullptr);
                    // The member's axis: the load test's mirror of a solver element (a member or a deck quad)
                    // runs between its ends.
                    const auto* mirror = struck ? dynamic_cast<const Trellan::TrxSimLink*>(nearest.object) : nullptr;
                    // A member's axis a little off the point is the member the point lies on, bent by the load
                    // since the design was drawn.
                    constexpr float kOnAxis = 0.1f;
                    bool crossed = false;
                    if (mirror)
                    {
                        const Qov::Vector3 a = mirror->endA;
                        const Qov::Vector3 axis = mirror->endB - a;
                        const float along = std::clamp((point - a).Dot(axis) / std::max(axis.Dot(axis), 1.0e-6f), 0.0f, 1.0f);
                        const Qov::Vector3 off = point - (a + axis * along);
                        crossed = off.Dot(off) > kOnAxis * kOnAxis;
                    }
                    std::printf("sight %s\n", crossed ? "member" : "clear");
                    return;
                }
                if (!camera->WorldToScreen(point, -1.0e6f))
                    ThrowScriptError("project: the point is behind the camera");
                // Screen fractions grow upwards; window pixels grow downwards from the view's top-left corner.
                const long px = std::lround(x + point.x * width);
                const long py = std::lround(y + (1.0f - point.y) * height);
                std::printf("screen %ld %ld\n", px, py);
            }

            void OneFrame()
            {
                AdvanceReplayClock(20);
                Qov::GetKernel()->RunFrame(0.02f);
            }

            Qov::UI::Desktop* Desktop()
            {
                Qov::UI::Desktop* desktop = m_game ? m_game->GetDesktop() : nullptr;
                if (!desktop)
                    ThrowScriptError("the game has no interface");
                return desktop;
            }

            Qov::AppCore* m_core = nullptr;
            Qov::Kernel* m_ownKernel = nullptr;
            std::unique_ptr<ScriptedGame> m_game;
            ScriptPointer m_pointer;
            std::string m_logged;
        };

        int GameRun(int argc, char** argv)
        {
            const char* usage = "usage: game run --data DIR [--option OPT]... [SCRIPT|-]";
            std::string data;
            std::vector<std::string> extra;
            const char* file = "-";
            bool fileGiven = false;
            for (int i = 2; i < argc; ++i)
            {
                const bool valued = i + 1 < argc;
                if (!std::strcmp(argv[i], "--data") && valued)
                    data = argv[++i];
                else if (!std::strcmp(argv[i], "--option") && valued)
                    extra.push_back(argv[++i]);
                else if (!fileGiven && (argv[i][0] != '-' || !std::strcmp(argv[i], "-")))
                {
                    file = argv[i];
                    fileGiven = true;
                }
                else
                    return Fail(argv[i], usage);
            }
            if (data.empty())
                return Fail("game run", usage);
            std::error_code error;
            if (!std::filesystem::is_directory(data, error))
                return Fail(data.c_str(), error == std::errc::filename_too_long ? "is too long a path for the system"
                                                                                : "is not a data folder");
            std::vector<std::string> lines;
            if (const int status = ReadScript(file, lines))
                return status;
            // The null display opens no window of its own: the game's lives on SDL's offscreen driver.
            setenv("SDL_VIDEODRIVER", "offscreen", 1);
            std::vector<std::string> options{"-NullRender", "-Windowed", "-1024", "-Width=1024", "-Height=768",
                                             "-ResourceCaching=off", "-ShowFPS-", "-DBRoot=\"" + data + "\""};
            options.insert(options.end(), extra.begin(), extra.end());
            int status;
            {
                GameRunHost host;
                status = RunReplay(&host, options, lines, std::strcmp(file, "-") ? file : "<stdin>");
            }
            Qov::PluginSystem::ReleaseGlobal();
            return status;
        }
    }

    int CmdGame(int argc, char** argv)
    {
        if (argc >= 2 && !std::strcmp(argv[1], "run"))
            return GameRun(argc, argv);
        return Fail("game", "usage: game run --data DIR [--option OPT]... [SCRIPT|-]");
    }
}
