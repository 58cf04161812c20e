// qovtool dialogs: loads the game's page layouts through the desktop on the null display and lists their named
// regions at 1024 x 768, then every name the game's pages look up that a layout lacks.
#include "Commands.h"

#include "Game/Screens/ScreenControls.h"
#include "Qov/InputSystem/Input.h"
#include "Qov/InputSystem/InputUIExtension.h"
#include "Qov/Interface/Desktop.h"
#include "Qov/Interface/Dialog.h"
#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/KernelResource/ResourceSystem.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Run/HostWindow.h"
#include "Qov/KernelStandard/Run/Kernel.h"
#include "Qov/KernelStandard/Run/Log.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/RenderSystem/RenderKernel.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace QovTool
{
    namespace
    {
        // Brings up the interface without a visible screen, loads each wanted layout and prints
        // its named regions, then checks the names that the game's pages expect. CmdDialogs
        // settles the list of layouts first, from the command line or from AllLayouts, and then
        // lets a DialogsHost own all the engine objects for the length of the loop. A
        // DescriptionLog listens during each load so that a failure can be explained. One bad
        // layout or missing name makes the exit status 1 but does not end the run. The plugin
        // system is acquired inside the host and released by CmdDialogs once the host is gone.
        const char* const kDialogsUsage = "usage: dialogs --data DIR [NAME...]";

        // The layouts of the data folder, every "Interface/<NAME>.dialog.txt" (or ".dialog"), and every layout the
        // game's pages look names up in, present or not: a page whose layout is missing altogether fails too.
        std::vector<std::string> AllLayouts(const std::string& data)
        {
            std::vector<std::string> names;
            // Names from the game's table go in even if no file exists, so that the later load
            // fails and reports them.
            for (const Trellan::LayoutControls& wanted : Trellan::GetScreenControls())
                names.push_back(wanted.layout);
            std::error_code error;
            // With the error code overload a folder that cannot be opened gives an empty loop
            // instead of an exception, which leaves just the names from the table.
            for (const auto& entry : std::filesystem::directory_iterator(data + "/Interface", error))
            {
                const std::string file = entry.path().filename().string();
                for (const char* suffix : {".dialog.txt", ".dialog"})
                {
                    const size_t n = std::strlen(suffix);
                    // The strict comparison drops a file called just ".dialog", which would give
                    // an empty name. "Main.dialog.txt" has 15 characters and its suffix 11, so the
                    // first 4, "Main", are kept.
                    if (file.size() > n && file.compare(file.size() - n, n, suffix) == 0)
                    {
                        names.push_back(file.substr(0, file.size() - n));
                        break;
                    }
                }
            }
            // Sorting comes first because unique merges only neighbours. A layout may be there
            // several times: from the table, as .dialog.txt and as .dialog.
            std::sort(names.begin(), names.end());
            names.erase(std::unique(names.begin(), names.end()), names.end());
            return names;
        }

        // A layout named as its file is named ("Main.dialog.txt", "Main.dialog"): the layout's own name.
        std::string LayoutName(const std::string& given)
        {
            for (const char* suffix : {".dialog.txt", ".dialog"})
            {
                const size_t n = std::strlen(suffix);
                if (given.size() > n && given.compare(given.size() - n, n, suffix) == 0)
                    return given.substr(0, given.size() - n);
            }
            return given;
        }

        // The words of the interface's log lines about descriptions while it lives: why a layout did not load.
        class DescriptionLog
        {
        public:
            // The log holds one tap with a raw pointer to this object, which is why copying is
            // ruled out. Two of these must not overlap, as the first to be destroyed removes the
            // tap for both.
            DescriptionLog() { Qov::Log::SetTap(&DescriptionLog::Collect, this); }
            ~DescriptionLog() { Qov::Log::SetTap(nullptr, nullptr); }
            DescriptionLog(const DescriptionLog&) = delete;
            DescriptionLog& operator=(const DescriptionLog&) = delete;
            const std::vector<std::string>& Lines() const { return m_lines; }

        private:
            // Static so that it can serve as the log's plain callback; the object comes back
            // through context. Lines without the marker words are ignored, and whatever the log
            // put before them is cut off.
            static void Collect(const char* line, void* context)
            {
                const char* text = std::strstr(line, "Dialog description ");
                if (!text)
                    return;
                std::string said = text;
                while (!said.empty() && (said.back() == '\n' || said.back() == '\r'))
                    said.pop_back();
                static_cast<DescriptionLog*>(context)->m_lines.push_back(said);
            }
            std::vector<std::string> m_lines;
        };

        // Walks the tree with its own stack instead of recursion and prints parents before their
        // children. The dialog itself is not listed, only what is below it.
        void ListRegions(const std::string& layout, Qov::UI::Region* dialog)
        {
            std::vector<Qov::UI::Region*> pending;
            // Children are pushed from last to first so that they are popped from first to last.
            // For children A and B, where A holds A1, the output order is A, A1, B.
            for (Qov::UI::Region* c = dialog->GetLastChild(); c; c = c->GetPrevious())
                pending.push_back(c);
            while (!pending.empty())
            {
                Qov::UI::Region* r = pending.back();
                pending.pop_back();
                if (!r->GetName().IsEmpty() && !r->HasFlag(Qov::UI::RegionFlag::kInternalPart))
                {
                    const Qov::Point at = r->GetScreenPosition();
                    std::printf("%s %s %s %d %d %d %d\n", layout.c_str(), r->GetName().Text(),
                                r->GetClassName().Text(), at.x, at.y, r->GetWidth(), r->GetHeight());
                }
                // Runs for unnamed and internal regions too, so named regions inside them are
                // still listed.
                for (Qov::UI::Region* c = r->GetLastChild(); c; c = c->GetPrevious())
                    pending.push_back(c);
            }
        }

        // The interface on the null display: a window on SDL's offscreen driver for the input it needs.
        class DialogsHost
        {
        public:
            ~DialogsHost() { Stop(); }

            // Builds the objects in order of need, later ones taking pointers to earlier ones. On
            // failure it returns false with some members already set and leaves the cleanup to
            // Stop, which the destructor calls.
            bool Start(const std::string& data)
            {
                // Has to be in the environment before SDL starts its video; the 1 replaces a value
                // the user may have set.
                setenv("SDL_VIDEODRIVER", "offscreen", 1);
                Qov::PluginSystem::SetRegistrationList(&Qov::RegisterProgramPlugins);
                // Stop does not undo this. CmdDialogs calls ReleaseGlobal for it, also after a
                // failed start.
                Qov::PluginSystem::Acquire();
                m_core = std::make_unique<Qov::AppCore>(nullptr, "", nullptr, "qovtool");
                // The defaults are parsed first so that the settings below come on top of them.
                // The data path is put in quotes because it may contain spaces.
                m_core->options->Parse(Qov::Options::kDefaultOptions);
                m_core->options->Parse(("-NullRender -Width=1024 -Height=768 -ResourceCaching=off -ShowFPS- "
                                        "-InputKeyboard=Win32 -InputMouse=Win32 -InputJoystick=Win32 -Qov=\"" +
                                        data + "/Qov\"")
                                           .c_str());
                // A kernel that is already set is left in place. m_ownKernel is filled only when
                // one is made here, which tells Stop whether the global pointer is its to clear.
                if (!Qov::GetKernel())
                {
                    m_ownKernel = std::make_unique<Qov::Kernel>();
                    Qov::SetKernel(m_ownKernel.get());
                }
                m_resources = std::make_unique<Qov::ResourceSystem>();
                m_resources->Init(m_core->options);
                m_resources->SetYieldToLoader(false);
                m_database = std::make_unique<Qov::ResourceNamelessDatabase>(data.c_str(), "Data");
                m_render = std::make_unique<Qov::RenderKernel>(nullptr, 8.0f);
                if (!m_render->Init(m_core.get(), nullptr))
                    return Failed("the null display did not start");
                // Held by a raw pointer and deleted in Stop, also when Init or CreateWindowed
                // fails.
                m_window = m_core->CreateHostWindow();
                if (!m_window->Init("qovtool dialogs", nullptr) || !m_window->CreateWindowed(0, 0, 1024, 768))
                    return Failed("cannot open a window");
                m_core->hostWindow = m_window;
                m_extension = new Qov::InputUIExtension();
                if (!m_input.Init(m_core.get()) || !m_extension->Attach(&m_input))
                    return Failed("the input system did not start");
                m_desktop = new Qov::UI::Desktop();
                if (!m_desktop->InitWithExtension(m_core.get(), m_render.get(), m_extension))
                    return Failed("the desktop did not start");
                return true;
            }

            // Takes the bare layout name, so "Main" is asked for as "Interface/Main". The result
            // is null on failure.
            Qov::UI::Dialog* Load(const std::string& layout)
            {
                return m_desktop->LoadDialog(("Interface/" + layout).c_str(), m_database.get());
            }

            // Takes things down from the users to what they use: the desktop before the extension,
            // input and renderer it was given, the database before the resource system, and the
            // core last because the others were started with it. Pointers are tested and then
            // cleared, so it copes with a half-finished Start and with a second call.
            void Stop()
            {
                if (m_desktop)
                {
                    m_desktop->Shutdown();
                    m_desktop->Release();
                    m_desktop = nullptr;
                }
                if (m_extension)
                {
                    m_extension->Release();
                    m_extension = nullptr;
                }
                m_input.Shutdown();
                m_render.reset();
                if (m_window)
                {
                    // Cleared before the delete so that the core does not keep a pointer to a dead
                    // window.
                    if (m_core && m_core->hostWindow == m_window)
                        m_core->hostWindow = nullptr;
                    delete m_window;
                    m_window = nullptr;
                }
                m_database.reset();
                m_resources.reset();
                if (m_ownKernel)
                {
                    // The global pointer is reset first, so it never points to a destroyed kernel.
                    Qov::SetKernel(nullptr);
                    m_ownKernel.reset();
                }
                m_core.reset();
            }

        private:
            bool Failed(const char* why)
            {
                std::fprintf(stderr, "dialogs: %s\n", why);
                return false;
            }

            std::unique_ptr<Qov::AppCore> m_core;
            std::unique_ptr<Qov::Kernel> m_ownKernel;
            std::unique_ptr<Qov::ResourceSystem> m_resources;
            std::unique_ptr<Qov::ResourceDatabase> m_database;
            std::unique_ptr<Qov::RenderKernel> m_render;
            // The raw pointers below are null until Start fills them, and Stop reads that as
            // nothing to release.
            Qov::HostWindow* m_window = nullptr;
            Qov::Input m_input;
            Qov::InputUIExtension* m_extension = nullptr;
            Qov::UI::Desktop* m_desktop = nullptr;
        };
    }

    int CmdDialogs(int argc, char** argv)
    {
        std::string data;
        std::vector<std::string> layouts;
        for (int i = 1; i < argc; ++i)
        {
            // A --data without a word after it reaches the last branch and is answered with the
            // usage text.
            if (!std::strcmp(argv[i], "--data") && i + 1 < argc)
                data = argv[++i];
            else if (argv[i][0] != '-')
                layouts.push_back(LayoutName(argv[i]));
            else
                return Fail(argv[i], kDialogsUsage);
        }
        if (data.empty())
            return Fail("dialogs", kDialogsUsage);
        // "game//" becomes "game", while a lone "/" is kept as the root folder.
        while (data.size() > 1 && data.back() == '/')
            data.pop_back();
        std::error_code error;
        if (!std::filesystem::is_directory(data, error))
            return Fail(data.c_str(), "is not a data folder");
        if (layouts.empty())
            layouts = AllLayouts(data);
        int status = 0;
        {
            // The inner block ends the host's life before ReleaseGlobal below, so the plugin
            // system outlasts the objects that use it.
            DialogsHost host;
            if (!host.Start(data))
                status = 1;
            // The status is looked at once, before the loop: a failed start gives an empty list,
            // but a status set to 1 by one layout does not stop the others.
            for (const std::string& layout : status == 0 ? layouts : std::vector<std::string>())
            {
                std::vector<std::string> said;
                Qov::UI::Dialog* dialog = nullptr;
                {
                    DescriptionLog log;
                    dialog = host.Load(layout);
                    // The lines are copied out because they belong to log, which ends with this
                    // block.
                    said = log.Lines();
                }
                if (!dialog)
                {
                    const std::string base = data + "/Interface/" + layout;
                    std::string file;
                    // Looks for the text name first and keeps the first file that exists. Whether
                    // one was found decides between the broken and the absent message.
                    for (const std::string& name : {base + ".dialog.txt", base + ".dialog"})
                        if (file.empty() && std::filesystem::exists(name, error))
                            file = name;
                    // The regions listed so far go out first, so that the message never splits one of their lines.
                    std::fflush(stdout);
                    if (!file.empty())
                        std::fprintf(stderr, "dialogs: the layout \"%s\" does not load: its description is broken (%s): %s\n",
                                     layout.c_str(), file.c_str(),
                                     said.empty() ? "the log says where" : said.back().c_str());
                    else
                        std::fprintf(stderr,
                                     "dialogs: the layout \"%s\" does not load: there is no description of it "
                                     "(%s.dialog.txt or %s.dialog)\n",
                                     layout.c_str(), base.c_str(), base.c_str());
                    status = 1;
                    continue;
                }
                ListRegions(layout, dialog);
                // Layouts that the game's table does not mention are listed without a check of
                // names.
                if (const Trellan::LayoutControls* wanted = Trellan::FindScreenControls(layout.c_str()))
                    for (const char* name : wanted->names)
                        if (!dialog->FindDescendant(Qov::PooledString(name)))
                        {
                            std::printf("missing %s %s\n", layout.c_str(), name);
                            status = 1;
                        }
            }
        }
        Qov::PluginSystem::ReleaseGlobal();
        std::fflush(stdout);
        return status;
    }
}
