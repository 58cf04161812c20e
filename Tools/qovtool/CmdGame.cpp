// qovtool game run: the game's application on the null display over a data folder, driven by a script of input
// replay lines (keys, mouse, waits, frames) and interface lines (click NAME, rect NAME), with "screen" printing
// the current page and its back stack. Every page switch is printed as the log writes it.
#include "Commands.h"
#include "InputReplay.h"
#include "UiScript.h"
#include "UiresSession.h"

#include "Game/App/Trellan.h"
#include "Qov/Interface/Desktop.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Run/Kernel.h"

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
            ~GameRunHost() override { Stop(); }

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
                    Fail("game run", "the game did not start (its log says at which step)");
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

            bool Execute(const std::vector<std::string>& w, const std::string&) override
            {
                const std::string& verb = w[0];
                if (verb == "screen" && w.size() == 1)
                    std::printf("screen %d back %s\n", m_game->GetCurrentId(), m_game->DescribeBackStack().c_str());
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
                return Fail(data.c_str(), "is not a data folder");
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
