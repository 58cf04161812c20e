// qovtool ui: the interface's redraw machinery on its own. "ui dirty" merges rectangles read from standard input
// into a redraw rectangle list and prints the disjoint set; "ui canvas" shows a pattern picture through a canvas
// overlay on the OpenGL display and writes the frame as a TGA file.
#include "Commands.h"
#include "InputReplay.h"
#include "UiresSession.h"
#include "UiScript.h"

#include "Qov/Interface/Canvas.h"
#include "Qov/Interface/Controls.h"
#include "Qov/Interface/Desktop.h"
#include "Qov/Interface/Dialog.h"
#include "Qov/Interface/CursorSprite.h"
#include "Qov/Interface/DirtyRectList.h"
#include "Qov/Interface/FileDialogs.h"
#include "Qov/Interface/Scroller.h"
#include "Qov/InputSystem/Input.h"
#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/KernelResource/ResourceSystem.h"
#include "Qov/KernelStandard/Files/FileSubstList.h"
#include "Qov/KernelStandard/Run/HostWindow.h"
#include "Qov/KernelStandard/Run/Kernel.h"
#include "Qov/KernelStandard/Text/TextBuffer.h"
#include "Qov/KernelResources/PixelBuffer.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/RenderSystem/ClearLayer.h"
#include "Qov/RenderSystem/Display.h"
#include "Qov/RenderSystem/Layer.h"
#include "Qov/RenderSystem/RenderKernel.h"

#include <algorithm>
#include <cerrno>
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
        // Both sides of a size are held to this limit, so a picture has at most 8192 * 8192 =
        // 67108864 pixels. The --at offsets of "ui canvas" use it as well, in either direction.
        constexpr int kMaxSide = 8192;

        // One whole 32-bit integer at p (after blanks); p moves past it.
        bool ReadInt(const char*& p, int32_t& out)
        {
            while (*p == ' ' || *p == '\t')
                ++p;
            char* end = nullptr;
            // strtol sets errno on overflow but does not clear it on success, so an ERANGE left by
            // an earlier call would reject a good number.
            errno = 0;
            const long value = std::strtol(p, &end, 10);
            // With end still at p there were no digits. The comparisons with INT32_MIN and
            // INT32_MAX matter where long has 64 bits: 3000000000 then converts without ERANGE but
            // does not fit in out.
            if (end == p || errno == ERANGE || value < INT32_MIN || value > INT32_MAX)
                return false;
            // out is written only on success. What follows the number is not checked here, so
            // "12x" gives 12 and leaves p on the x for the caller to judge.
            out = int32_t(value);
            p = end;
            return true;
        }

        int Dirty()
        {
            Qov::DirtyRectList list;
            std::string line;
            for (int number = 1; std::getline(std::cin, line); ++number)
            {
                // Input with CRLF line ends keeps the carriage return after getline, and the check
                // for leftover text below would refuse it.
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                // Blank lines are skipped but still counted, so the number in an error message
                // matches the line in the input.
                if (line.find_first_not_of(" \t") == std::string::npos)
                    continue;
                Qov::Rect r;
                const char* p = line.c_str();
                // The && chain reads the four fields strictly in order and stops at the first bad
                // one. "10 20 30" fails on the fourth, as no digits are left.
                bool ok = ReadInt(p, r.x) && ReadInt(p, r.y) && ReadInt(p, r.width) && ReadInt(p, r.height);
                while (ok && (*p == ' ' || *p == '\t'))
                    ++p;
                // Anything left after the fourth number and its blanks is an error, so "1 2 3 4 5"
                // is refused instead of being read as its first four numbers.
                if (!ok || *p)
                    return Fail(("standard input, line " + std::to_string(number)).c_str(),
                                "is not a rectangle \"x y w h\" of four integers");
                list.Add(r);
            }
            // Printing starts after the whole input has been added, because a later rectangle can
            // still change the merged set. A bad line therefore ends the command before a single
            // "rect" line is printed.
            for (const Qov::DirtyRect* node = list.First(); node; node = node->next)
                std::printf("rect %d %d %d %d\n", node->rect.x, node->rect.y, node->rect.width, node->rect.height);
            const Qov::Rect bounds = list.Bounds();
            std::printf("bounds %d %d %d %d\n", bounds.x, bounds.y, bounds.width, bounds.height);
            return 0;
        }

        // "WxH" with both sides from 1 to 8192.
        bool ParseSize(const char* text, int32_t& width, int32_t& height)
        {
            const char* p = text;
            // The tests must stay in this order: each one moves p for the next, and a failed one
            // stops the chain before p is read beyond the end. For "640x480" the first ReadInt
            // stops at the x, *p++ steps over it, the second reads 480 and *p must then be the end
            // of the text. "640" alone stops at the missing x.
            if (!ReadInt(p, width) || *p++ != 'x' || !ReadInt(p, height) || *p)
                return false;
            // By now width and height have been overwritten, even when the range test fails, so a
            // caller must not use them after a false result.
            return width >= 1 && height >= 1 && width <= kMaxSide && height <= kMaxSide;
        }

        // Takes the frame after every other layer has drawn.
        class FrameGrab : public Qov::Layer
        {
        public:
            // 0x7FFFFFFF is the largest signed 32-bit value, above the 0 of the clear layer and
            // the 1000 of the canvas, which is what puts this layer at the end of the frame.
            FrameGrab() : Layer(Qov::PooledString("UiGrab"), 0x7FFFFFFF, true) {}
            ~FrameGrab() override { delete image; }
            void Draw() override
            {
                // The layer owns one picture at a time. Each draw replaces it, so a pointer taken
                // from image is good only until the next draw or the end of the layer.
                delete image;
                // A failed grab leaves null and not the previous frame, so testing image after an
                // update tells whether that update could be read back.
                image = GetDisplay() ? GetDisplay()->GrabScreen() : nullptr;
            }
            Qov::PixelBuffer* image = nullptr;
        };

        int CanvasShot(int argc, char** argv)
        {
            const char* usage = "usage: ui canvas WxH OUT.tga [--screen WxH] [--at X,Y] [--opacity A]";
            // argv[1] is the word "canvas" itself, so the size is argv[2], the output file
            // argv[3], and the options start at argv[4].
            if (argc < 4)
                return Fail("ui canvas", usage);
            int32_t width = 0, height = 0;
            if (!ParseSize(argv[2], width, height))
                return Fail(argv[2], "is not a size WxH from 1x1 to 8192x8192");
            const char* out = argv[3];
            // Without --screen the display takes the size of the canvas, and without --at the
            // canvas sits at 0,0, so by default the picture fills the frame exactly.
            int32_t screenWidth = width, screenHeight = height, atX = 0, atY = 0;
            float opacity = 1.0f;
            for (int i = 4; i < argc; ++i)
            {
                // An option that needs a value but comes last matches none of the branches below
                // and ends as an unknown argument, so argv[++i] stays inside the array.
                const bool valued = i + 1 < argc;
                if (!std::strcmp(argv[i], "--screen") && valued)
                {
                    if (!ParseSize(argv[++i], screenWidth, screenHeight))
                        return Fail(argv[i], "is not a screen size WxH from 1x1 to 8192x8192");
                }
                else if (!std::strcmp(argv[i], "--at") && valued)
                {
                    const char* p = argv[++i];
                    // The values are widened to 64 bits before abs because -2147483648 has no
                    // positive counterpart in 32 bits. Widened, it becomes 2147483648 and is
                    // refused as larger than 8192.
                    if (!ReadInt(p, atX) || *p++ != ',' || !ReadInt(p, atY) || *p || std::abs(int64_t(atX)) > kMaxSide ||
                        std::abs(int64_t(atY)) > kMaxSide)
                        return Fail(argv[i], "is not a position X,Y");
                }
                else if (!std::strcmp(argv[i], "--opacity") && valued)
                {
                    char* end = nullptr;
                    opacity = std::strtof(argv[++i], &end);
                    // The range test is written as a negation so that "nan", which strtof accepts,
                    // is refused too: both comparisons with it are false. The test on *end refuses
                    // trailing text such as "0.5x".
                    if (end == argv[i] || *end || !(opacity >= 0.0f && opacity <= 1.0f))
                        return Fail(argv[i], "is not an opacity from 0 to 1");
                }
                else
                    return Fail(argv[i], "unknown argument");
            }

            Qov::PluginSystem::SetRegistrationList(&Qov::RegisterProgramPlugins);
            // This is paired with ReleaseGlobal at the end of the function. The block in between
            // closes first, so the application core and the render kernel are destroyed before the
            // plugins are released.
            Qov::PluginSystem::Acquire();
            int result = 1;
            {
                Qov::AppCore core(nullptr, "", nullptr, "qovtool");
                core.options->Parse(Qov::Options::kDefaultOptions);
                const std::string size = " -Render=OpenGL -Windowed -Width=" + std::to_string(screenWidth) +
                                         " -Height=" + std::to_string(screenHeight);
                core.options->Parse(size.c_str());
                // Declared after core and so destroyed before it, which matters because Init hands
                // it a pointer to core.
                Qov::RenderKernel kernel(nullptr, 8.0f);
                if (!kernel.Init(&core, nullptr))
                    result = Fail("ui canvas", "the OpenGL display did not open");
                else
                {
                    // The three layers carry the orders 0, 1000 and 0x7FFFFFFF: the frame is
                    // cleared to black, the canvas is drawn over it, and the grab takes the
                    // result. With an opacity below 1 the pattern is thus blended with black.
                    new Qov::ClearLayer(Qov::PooledString("Clear"), 0, true, {0, 0, 0, 1});
                    auto* canvas = new Qov::Canvas(Qov::PooledString("Canvas"), 1000);
                    auto* grab = new FrameGrab();
                    std::vector<uint32_t> pattern(size_t(width) * size_t(height));
                    // Each pixel encodes its own position: x modulo 256 in bits 16 to 23, y modulo
                    // 256 in bits 8 to 15, a constant 128 in the low byte and 0xFF on top. Pixel
                    // (300, 20) has 300 % 256 = 44, so it becomes 0xFF2C1480. A shifted or swapped
                    // tile therefore shows as a break in the gradient.
                    for (int32_t y = 0; y < height; ++y)
                        for (int32_t x = 0; x < width; ++x)
                            pattern[size_t(y) * size_t(width) + size_t(x)] =
                                0xFF000000u | uint32_t(x % 256) << 16 | uint32_t(y % 256) << 8 | 128u;
                    // A single rectangle covers the whole canvas, and the same list serves as both
                    // list arguments of Upload, so the full pattern is sent.
                    Qov::DirtyRectList all;
                    all.Add({0, 0, width, height});
                    if (!canvas->Create({0, 0}, {0, 0, width, height}))
                        result = Fail("ui canvas", "the canvas tiles could not be made");
                    else
                    {
                        canvas->SetPosition({atX, atY});
                        canvas->Upload(all, all, pattern.data(), width);
                        canvas->SetOpacity(opacity);
                        // Two frames are run and FrameGrab replaces its picture on each draw, so
                        // the file holds the second one.
                        kernel.Update(0.02f);
                        kernel.Update(0.02f);
                        if (!grab->image)
                            result = Fail(out, "the frame could not be read back");
                        else
                            result = grab->image->WriteTGA(out) ? 0 : Fail(out, "cannot be written");
                    }
                }
            }
            Qov::PluginSystem::ReleaseGlobal();
            return result;
        }
        // ---- ui run: the interface host of scripted checks. ----

        // Prints "event NAME EVENT [ARGUMENT]" when a region fires it.
        class PrintingCallback : public Qov::CallBackBase
        {
        public:
            // The name is the path exactly as the script wrote it in "bind", not the region's own
            // name, so the output can be matched to the script by text.
            PrintingCallback(std::string name, std::string event) : m_name(std::move(name)), m_event(std::move(event)) {}
            bool Invoke() override
            {
                std::printf("event %s %s\n", m_name.c_str(), m_event.c_str());
                return true;
            }
            bool Invoke(int32_t argument) override
            {
                std::printf("event %s %s %d\n", m_name.c_str(), m_event.c_str(), argument);
                return true;
            }

        private:
            std::string m_name, m_event;
        };

        // Runs the interface for a replay script. OpenWindow builds the resources, kernel,
        // renderer and window. Start then needs m_core and m_render to make the desktop, and Frame
        // and Execute need the input and desktop stored by Start. Stop takes it all down, in an
        // order that keeps what is still in use alive.
        class UiRunHost : public ReplayHost
        {
        public:
            UiRunHost(std::string dataFolder, int32_t width, int32_t height, bool null,
                      std::vector<std::pair<std::string, std::string>> substs)
                : m_dataFolder(std::move(dataFolder)), m_width(width), m_height(height), m_null(null),
                  m_substs(std::move(substs))
            {
            }
            // Stop clears each pointer it frees and empties m_substs, so running it here after an
            // earlier call does nothing more. It also cleans up when OpenWindow or Start gave up
            // halfway.
            ~UiRunHost() override { Stop(); }

            Qov::HostWindow* OpenWindow(Qov::AppCore& core) override
            {
                // Stop does not undo this one: UiRun calls ReleaseGlobal after the host is
                // destroyed, so the plugins outlast the objects built here.
                Qov::PluginSystem::Acquire();
                m_resources = std::make_unique<Qov::ResourceSystem>();
                m_resources->Init(core.options);
                m_resources->SetYieldToLoader(false);
                m_data = std::make_unique<Qov::ResourceDatabase>("Data", m_dataFolder.c_str());
                for (const auto& [name, folder] : m_substs)
                    Qov::FileSubstList::SetSubst(name.c_str(), folder.c_str(), false);
                // A kernel that already exists is used as it is. m_ownKernel is set only for one
                // made here, and that is how Stop knows whether it has a kernel to delete.
                if (!Qov::GetKernel())
                {
                    m_ownKernel = new Qov::Kernel;
                    Qov::SetKernel(m_ownKernel);
                }
                Qov::GetKernel()->Start(&core);
                m_render = std::make_unique<Qov::RenderKernel>(nullptr, 8.0f);
                if (!m_render->Init(&core, nullptr))
                {
                    Fail("ui run", m_null ? "the null display did not start" : "the OpenGL display did not open");
                    return nullptr;
                }
                new Qov::ClearLayer(Qov::PooledString("Clear"), 0, true, {0, 0, 0, 1});
                m_grab = new FrameGrab();
                // Reading the screen back is kept out of ordinary frames. Dump switches the layer
                // on for a single draw.
                m_grab->SetEnabled(false);
                // With the null display the host makes the window itself, keeps it in m_window and
                // has to delete it. With OpenGL m_window stays null, and the window returned is
                // the one found in core.hostWindow after the renderer has started.
                if (m_null)
                {
                    m_window = core.CreateHostWindow();
                    if (!m_window->Init("qovtool ui", nullptr) || !m_window->CreateWindowed(0, 0, m_width, m_height))
                    {
                        Fail("ui run", "cannot open a window");
                        return nullptr;
                    }
                    core.hostWindow = m_window;
                }
                // Set last, so m_core is non-null only after a complete start. If opening the
                // window fails, Stop finds m_core null and just deletes m_window, which was not
                // yet given to core.
                m_core = &core;
                return core.hostWindow;
            }

            bool Start(Qov::Input& input) override
            {
                m_input = &input;
                auto* desktop = new Qov::UI::Desktop();
                if (!desktop->InitWithInput(m_core, m_render.get(), &input))
                {
                    // The reference from new is dropped here and m_desktop is still null, so Stop
                    // will not shut down a desktop that did not start.
                    desktop->Release();
                    Fail("ui run", "the desktop did not start");
                    return false;
                }
                m_desktop = desktop;
                Qov::Task* task = desktop->GetTask();
                std::printf("desktop started %dx%d, task %s\n", desktop->GetWidth(), desktop->GetHeight(),
                            task ? task->GetName().Text() : "none");
                return true;
            }

            void Frame(const std::vector<std::string>& words) override
            {
                // A plain "frame" runs one frame. "frame 0" is accepted and runs none, while
                // "frame 3x" is an error because text is left after the number.
                int32_t n = 1;
                if (words.size() > 1)
                {
                    const char* p = words[1].c_str();
                    if (!ReadInt(p, n) || *p || n < 0 || n > 100000)
                        ThrowScriptError("frame [N]: a count of frames");
                }
                for (int i = 0; i < n; ++i)
                    OneFrame();
            }

            bool Execute(const std::vector<std::string>& w, const std::string& line) override
            {
                // A verb is matched together with its number of words. With a wrong count, as in
                // "open" without a name, the line falls through to m_pointer, and the result is
                // false if that does not take it either.
                const std::string& verb = w[0];
                if (verb == "open" && w.size() == 2)
                {
                    // The dialog opened last is remembered because Find and m_pointer are given it
                    // along with the desktop when they look up a region.
                    m_last = m_desktop->LoadDialog(w[1].c_str(), m_data.get());
                    if (!m_last)
                        ThrowScriptError("dialog " + w[1] + " cannot be opened");
                }
                else if (verb == "message" && w.size() > 1)
                    m_desktop->MessageBox(line.substr(line.find("message") + 8).c_str());
                else if (verb == "bind" && w.size() == 3)
                {
                    auto* callback = new PrintingCallback(w[1], w[2]);
                    Find(w[1])->SetCallback(Qov::PooledString(w[2].c_str()), callback);
                    // Gives up the reference from new. From here on the callback lives by the
                    // reference the region holds.
                    callback->Release();
                }
                else if (verb == "top" && w.size() == 1)
                {
                    // Prints class, name and screen rectangle of each top-level region in list
                    // order. A region without a name shows "-", so the fields keep their places
                    // for whoever parses the line.
                    for (Qov::UI::Region* r = m_desktop->GetTopLevelList().first; r; r = r->GetNext())
                    {
                        const Qov::Rect s = ScreenRect(r);
                        std::printf("top %s %s %d %d %d %d\n", r->GetClassName().Text(),
                                    r->GetName().IsEmpty() ? "-" : r->GetName().Text(), s.x, s.y, s.width, s.height);
                    }
                }
                else if (verb == "get" && w.size() == 2)
                {
                    auto* value = dynamic_cast<Qov::UI::Value*>(Find(w[1]));
                    if (!value)
                        ThrowScriptError(w[1] + " is not a value control");
                    // The string is kept in a local so that the pointer from Text() stays valid
                    // through the printf. An empty value still prints its line, with nothing after
                    // the name.
                    const Qov::PooledString text = value->GetText();
                    std::printf("value %s %s\n", w[1].c_str(), text.IsEmpty() ? "" : text.Text());
                }
                else if (verb == "state" && w.size() == 1)
                {
                    Qov::UI::State* state = m_desktop->GetState();
                    std::printf("state %s\n", state ? state->GetName().Text() : "none");
                    if (state)
                    {
                        Qov::TextBuffer dump;
                        state->Dump(dump);
                        std::printf("%s", dump.Text());
                    }
                }
                else if (verb == "dump" && w.size() == 2)
                    Dump(w[1]);
                else if (verb == "files" && w.size() == 4)
                {
                    auto* files = dynamic_cast<Qov::UI::DialogFiles*>(Find(w[1]));
                    if (!files)
                        ThrowScriptError(w[1] + " is not a files dialog");
                    // The database name has to be set before SetCurrentPath, which checks the
                    // folder against that database. The list is filled last, once both are
                    // settled.
                    files->SetDatabaseName(Qov::PooledString(w[2].c_str()));
                    files->SetDefaultPath(w[3].c_str());
                    if (!files->SetCurrentPath(w[3].c_str()))
                        ThrowScriptError(w[3] + " is not a folder inside the database");
                    files->FillList();
                }
                else if (verb == "items" && w.size() == 2)
                {
                    auto* list = dynamic_cast<Qov::UI::Scroller*>(Find(w[1]));
                    if (!list)
                        ThrowScriptError(w[1] + " is not a scrolling list");
                    std::vector<Qov::UI::Region*> items;
                    list->CollectItems(items);
                    // Items a refill closed wait for the next frame to go: they are no longer in the list.
                    for (Qov::UI::Region* item : items)
                        if (!item->HasFlag(Qov::UI::RegionFlag::kClosed))
                        {
                            // An item that is not a value control still prints an "item" line,
                            // with empty text, so the number of lines equals the number of open
                            // items.
                            auto* value = dynamic_cast<Qov::UI::Value*>(item);
                            const Qov::PooledString text = value ? value->GetText() : Qov::PooledString();
                            std::printf("item %s\n", text.IsEmpty() ? "" : text.Text());
                        }
                }
                else if (verb == "command" && w.size() > 1)
                {
                    // The label is the rest of the line: labels hold blanks ("Create Any").
                    std::string label = line.substr(line.find("command") + 7);
                    // Blanks are trimmed at both ends while those inside stay: "command  Create
                    // Any " leaves "  Create Any " after the cut and "Create Any" after the trim.
                    label.erase(0, label.find_first_not_of(" \t"));
                    label.erase(label.find_last_not_of(" \t") + 1);
                    Qov::CallBackBase* callback = m_desktop->GetCommand(Qov::PooledString(label.c_str()));
                    if (!callback)
                        ThrowScriptError("no command " + label);
                    // Held while it runs: what it does may let the desktop drop its own reference.
                    Qov::SharedRef<Qov::CallBackBase> held(callback);
                    held->Invoke();
                }
                else if (!m_pointer.Execute(w, m_desktop, m_last, *m_core, [this] { OneFrame(); }))
                    return false;
                // Flushing after every handled command lets a program reading through a pipe see
                // the result before the next command runs.
                std::fflush(stdout);
                return true;
            }

            bool Finished() const override { return m_finished; }

            void Stop() override
            {
                // The desktop goes first because it was started with the renderer and the input.
                // The renderer goes before the window, and the database and resource system come
                // after everything that may use them.
                if (m_desktop)
                {
                    m_desktop->Shutdown();
                    m_desktop->Release();
                    m_desktop = nullptr;
                }
                m_render.reset();
                if (m_window)
                {
                    // The core must not keep a pointer to a window that is about to be deleted.
                    // The comparison leaves alone a window that is not the host's own.
                    if (m_core && m_core->hostWindow == m_window)
                        m_core->hostWindow = nullptr;
                    delete m_window;
                    m_window = nullptr;
                }
                if (m_ownKernel)
                {
                    // Unregistered before the delete, so GetKernel cannot hand out a destroyed
                    // kernel.
                    Qov::SetKernel(nullptr);
                    delete m_ownKernel;
                    m_ownKernel = nullptr;
                }
                m_data.reset();
                m_resources.reset();
                // The substitution list is reached through static calls and outlives the host, so
                // each name set in OpenWindow is given a null target here. Clearing m_substs
                // afterwards keeps a second Stop from touching the names again.
                for (const auto& [name, folder] : m_substs)
                    Qov::FileSubstList::SetSubst(name.c_str(), nullptr, false);
                m_substs.clear();
            }

        private:
            void OneFrame()
            {
                // After a quit the remaining turns of "frame N" and of pointer commands do
                // nothing, and "quit" is printed once.
                if (m_finished)
                    return;
                // The 20 milliseconds here and the 0.02 seconds below are the same step and must
                // change together. The clock moves first, then the input is read, then the kernel
                // runs, so a frame sees the input of its own moment.
                AdvanceReplayClock(20);
                m_input->Update(0.02f);
                // The interface task asked the program to stop (a "quit" of its own or the "Exit" command).
                if (!Qov::GetKernel()->RunFrame(0.02f))
                {
                    m_finished = true;
                    std::printf("quit\n");
                    std::fflush(stdout);
                }
            }

            Qov::UI::Region* Find(const std::string& path) { return FindRegion(m_desktop, m_last, path); }

            void Dump(const std::string& file)
            {
                // Draws once through the renderer without going through OneFrame, so the replay
                // clock is not advanced and m_input is not updated: a dump between two commands
                // does not use up a scripted frame.
                m_grab->SetEnabled(true);
                m_render->Update(0.02f);
                m_grab->SetEnabled(false);
                if (!m_grab->image)
                    ThrowScriptError("the screen cannot be read");
                if (!m_grab->image->WriteTGA(file.c_str()))
                    ThrowScriptError(file + " cannot be written");
            }

            std::string m_dataFolder;
            int32_t m_width, m_height;
            bool m_null;
            std::vector<std::pair<std::string, std::string>> m_substs;
            Qov::AppCore* m_core = nullptr;
            std::unique_ptr<Qov::ResourceSystem> m_resources;
            std::unique_ptr<Qov::ResourceDatabase> m_data;
            // Null when the kernel existed before this host.
            Qov::Kernel* m_ownKernel = nullptr;
            std::unique_ptr<Qov::RenderKernel> m_render;
            FrameGrab* m_grab = nullptr;
            // Set only with the null display, where the host owns the window.
            Qov::HostWindow* m_window = nullptr;
            Qov::Input* m_input = nullptr;
            Qov::UI::Desktop* m_desktop = nullptr;
            Qov::UI::Region* m_last = nullptr;
            bool m_finished = false;
            // Takes the lines Execute does not know itself. It receives OneFrame as a function, so
            // it can run frames in the middle of a command.
            ScriptPointer m_pointer;
        };

        int UiRun(int argc, char** argv)
        {
            const char* usage = "usage: ui run --data DIR [--size WxH] [--null] [--option OPT]... "
                                "[--subst NAME=DIR]... [SCRIPT|-]";
            std::vector<std::pair<std::string, std::string>> substs;
            std::string data;
            int32_t width = 1024, height = 768;
            bool null = false, qovGiven = false;
            std::vector<std::string> extra;
            const char* file = "-";
            bool fileGiven = false;
            for (int i = 2; i < argc; ++i)
            {
                const bool valued = i + 1 < argc;
                if (!std::strcmp(argv[i], "--data") && valued)
                    data = argv[++i];
                else if (!std::strcmp(argv[i], "--size") && valued)
                {
                    if (!ParseSize(argv[++i], width, height))
                        return Fail(argv[i], "is not a size WxH from 1x1 to 8192x8192");
                }
                else if (!std::strcmp(argv[i], "--null"))
                    null = true;
                else if (!std::strcmp(argv[i], "--subst") && valued)
                {
                    const std::string given = argv[++i];
                    const size_t equals = given.find('=');
                    // The first "=" splits the text, so the folder may contain more of them. Name
                    // and folder must both be non-empty, and the name may hold no colon or slash.
                    // In "Art=/tmp/art" the "=" is at 3 and the first slash at 4, so it passes; in
                    // "a/b=c" the slash at 1 comes before the "=" at 3 and it is refused.
                    if (equals == 0 || equals == std::string::npos || equals + 1 == given.size() ||
                        given.find_first_of(":/\\") < equals)
                        return Fail(argv[i], "is not a substitution NAME=DIR");
                    std::string folder = given.substr(equals + 1);
                    // The overload with an error code reports a missing or unreadable path as
                    // false instead of throwing.
                    std::error_code missing;
                    if (!std::filesystem::is_directory(folder, missing))
                        return Fail(argv[i], "names no folder");
                    // A trailing separator makes the target a folder.
                    if (folder.back() != '/')
                        folder += '/';
                    substs.emplace_back(given.substr(0, equals), folder);
                }
                else if (!std::strcmp(argv[i], "--option") && valued)
                {
                    std::string option = argv[++i];
                    // Leading option signs are skipped before the name is compared, so "-Qov=x",
                    // "+Qov=x" and "Qov=x" all count. The npos test is needed because compare
                    // throws when its start lies beyond the end of the string.
                    const size_t name = option.find_first_not_of("-+/");
                    if (name != std::string::npos && option.compare(name, 4, "Qov=") == 0)
                        qovGiven = true;
                    extra.push_back(option);
                }
                else if (!fileGiven && (argv[i][0] != '-' || !std::strcmp(argv[i], "-")))
                {
                    // One script is accepted and a second one gets the usage text. A lone "-" is
                    // allowed despite its dash and means standard input, which is also the
                    // default.
                    file = argv[i];
                    fileGiven = true;
                }
                else
                    return Fail(argv[i], usage);
            }
            if (data.empty())
                return Fail("ui run", usage);
            std::error_code error;
            if (!std::filesystem::is_directory(data + "/Data", error))
                return Fail(data.c_str(), "has no folder Data");
            std::vector<std::string> lines;
            // The script is read before the display is started, so an unreadable one ends the
            // command early with the status ReadScript gave.
            if (const int status = ReadScript(file, lines))
                return status;
            // SDL looks at this variable when its video part starts, so it must be set before
            // RunReplay opens the window. The 1 replaces a value already in the environment.
            if (null)
                setenv("SDL_VIDEODRIVER", "offscreen", 1);
            std::vector<std::string> options{"-ResourceCaching=off"};
            const std::string size = " -Width=" + std::to_string(width) + " -Height=" + std::to_string(height);
            // Each branch of the choice adds the size, because + binds tighter than ?:. The blank
            // at the start of size separates it from the option before it.
            options.push_back(null ? "-NullRender" + size : "-Render=OpenGL -Windowed" + size);
            if (!qovGiven)
                options.push_back("-Qov=" + data + "/Data/Qov");
            // The user's own options go in last, after those chosen here. The default -Qov is left
            // out above when the user gave one, so the list does not hold both.
            options.insert(options.end(), extra.begin(), extra.end());
            int status;
            {
                // The inner block destroys the host, and with it everything Stop frees, before
                // ReleaseGlobal lets the plugins go.
                UiRunHost host(data, width, height, null, substs);
                status = RunReplay(&host, options, lines, std::strcmp(file, "-") ? file : "<stdin>");
            }
            Qov::PluginSystem::ReleaseGlobal();
            return status;
        }
    }

    int CmdUi(int argc, char** argv)
    {
        // "dirty" takes no further arguments, so the count must be exactly 2. The other two check
        // their own arguments and get the full argv, in which their first argument is argv[2].
        if (argc == 2 && !std::strcmp(argv[1], "dirty"))
            return Dirty();
        if (argc >= 2 && !std::strcmp(argv[1], "canvas"))
            return CanvasShot(argc, argv);
        if (argc >= 2 && !std::strcmp(argv[1], "run"))
            return UiRun(argc, argv);
        return Fail("ui", "usage: ui dirty < RECTANGLES | ui canvas WxH OUT.tga [--screen WxH] [--at X,Y] [--opacity A]");
    }
}
