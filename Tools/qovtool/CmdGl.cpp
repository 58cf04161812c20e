// qovtool gl: opens the OpenGL display and tells what it found (info), or draws one frame of a test scene and
// writes it as a TGA file (shot). Arguments starting with '-' or '+' are engine options, read after the built-in
// defaults.
#include "Commands.h"
#include "GlScenes.h"
#include "GlTextureProgramsScene.h"
#include "GlTexturesScene.h"

#include "Qov/KernelResources/PixelBuffer.h"
#include "Qov/KernelStandard/Plugins/PluginFactory.h"
#include "Qov/KernelStandard/Plugins/PluginIds.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/KernelStandard/Text/PooledString.h"
#include "Qov/KernelStandard/Text/TextBuffer.h"
#include "Qov/Platform/DisplayDevices.h"
#include "Qov/RenderOpenGL/DisplayOpenGL.h"
#include "Qov/RenderOpenGL/GLEntryPoints.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace QovTool
{
    // The display made through the plugin system, as the render kernel makes it.
    Qov::DisplayOpenGL* NewGlDisplay()
    {
        // The list of the program's own plugins is handed over before the lookup that asks for
        // StdOpenGL by group and name.
        Qov::PluginSystem::SetRegistrationList(&Qov::RegisterProgramPlugins);
        Qov::PluginType* type = nullptr;
        // Zero means success, but the type is checked as well before it is used.
        if (Qov::GetPluginTypeInGroup(Qov::PluginGroupId::OpenGL, Qov::PooledString("StdOpenGL"), type) != 0 ||
            !type)
            return nullptr;
        Qov::DisplayOpenGL* display = nullptr;
        // A type that is not a factory leaves the display null, which the caller has to expect.
        if (auto* factory = dynamic_cast<Qov::PluginFactory*>(type))
        {
            Qov::PluginInstance* object = factory->CreateInstance();
            display = dynamic_cast<Qov::DisplayOpenGL*>(object);
            // An instance of some other class is released here, as nobody else would hold it.
            if (!display && object)
                object->Release();
        }
        // The type's reference is given back on every path once the lookup has succeeded. The
        // display stays the caller's to release.
        type->Release();
        return display;
    }

    namespace
    {
        // Holds the application core and the display for one command. ReadOptions has to run
        // before Open, because Open passes the core's options to the display.
        struct GlSession
        {
            Qov::AppCore core{nullptr, "", nullptr, "qovtool"};
            Qov::DisplayOpenGL* display = nullptr;

            // The body runs before the members are destroyed, so the display is released while the
            // core it was initialised with still exists.
            ~GlSession()
            {
                if (display)
                    display->Release();
            }

            // Engine options after the defaults; the rest of the arguments are left to the caller.
            void ReadOptions(const std::string& extra, int argc, char** argv, int first)
            {
                // The order is defaults, then the command's own settings, then the command line,
                // so what the user typed is read last.
                core.options->Parse(Qov::Options::kDefaultOptions);
                core.options->Parse(extra.c_str());
                for (int i = first; i < argc; ++i)
                    if (argv[i][0] == '-' || argv[i][0] == '+')
                        if (argv[i][1] != '-')
                            core.options->Parse(argv[i]);
            }

            bool Open()
            {
                // The display is stored at once, so the destructor releases it even when one of
                // the later steps fails.
                display = NewGlDisplay();
                if (!display)
                {
                    std::fprintf(stderr, "qovtool: gl: no OpenGL display in this program\n");
                    return false;
                }
                // Initialise has to succeed before Open is tried. On failure the display is kept
                // long enough to ask it for the failed step, with "open" printed when it names
                // none.
                if (!display->Initialise(&core) || !display->Open(core.options))
                {
                    std::printf("failed: %s\n", display->GetFailedStep().empty() ? "open" : display->GetFailedStep().c_str());
                    return false;
                }
                return true;
            }
        };

        const char* GlString(Qov::GL::GLenum name)
        {
            // The entry point is a pointer that may be null, and glGetString itself can return
            // null. Both give an empty string, so the result can go straight to printf.
            const Qov::GL::GLubyte* text = Qov::GL::glGetString ? Qov::GL::glGetString(name) : nullptr;
            return text ? reinterpret_cast<const char*>(text) : "";
        }

        int Info(int argc, char** argv)
        {
            GlSession session;
            // Engine options start at index 2, after "info", and are read after this small default
            // window size.
            session.ReadOptions(" -Windowed -Width=320 -Height=240", argc, argv, 2);
            if (!session.Open())
                return 1;
            Qov::DisplayOpenGL& d = *session.display;
            std::printf("vendor: %s\n", GlString(Qov::GL::GL_VENDOR));
            std::printf("renderer: %s\n", GlString(Qov::GL::GL_RENDERER));
            std::printf("version: %d\n", d.GetVersion());
            for (int i = 0; i < Qov::DisplayOpenGL::kCapabilityCount; ++i)
                std::printf("cap%d: %d\n", i, d.HasCapability(i) ? 1 : 0);
            std::printf("vertex_buffers: %s\n", d.GetVertexBufferManagerName().c_str());
            // A missing feature is printed as "None", so the line appears either way.
            std::printf("vertex_programs: %s\n",
                        d.AreVertexProgramsAvailable() ? d.GetVertexProgramBackEnd().c_str() : "None");
            std::printf("texture_combiners: %s\n",
                        d.AreTextureCombinersAvailable() ? d.GetTextureCombinerBackEnd().c_str() : "None");
            std::printf("texture_units: %d\n", d.GetTextureUnitCount());
            std::printf("lights: %d\n", d.GetLightCount());
            std::printf("stencil_bits: %d\n", d.GetStencilBits());
            const Qov::DisplayPixelFormat& f = d.GetPixelFormat();
            std::printf("pixel_format: %u %u %d %d %d %d %d %u\n", f.driverFormat, f.driverData, f.colourBits,
                        f.depthBits, f.stencilBits, f.alphaBits, f.samples, f.flags);

            Qov::TextBuffer option;
            bool present = session.core.options->GetText("DisplayAdapter", option);
            bool warned = false;
            // The adapter lines come from the DisplayAdapter option and not from the open display.
            // Null stands for an option that was not given.
            Qov::Platform::DisplayAdapter adapter =
                Qov::Platform::AdapterFromOption(present ? option.Text() : nullptr, warned);
            if (warned)
                std::fprintf(stderr, "qovtool: DisplayAdapter: \"%s\" is not VVVV:DDDD; using %s\n", option.Text(),
                             Qov::Platform::kDefaultAdapter);
            // Both strings stay empty when there is no adapter, and the three lines below are
            // still printed.
            std::string vendor, device;
            if (adapter.present)
                Qov::Platform::ExtractAdapterIds(adapter.deviceId, vendor, device);
            std::printf("adapter_vendor: %s\n", vendor.c_str());
            std::printf("adapter_device: %s\n", device.c_str());
            std::printf("adapter_accepted: %d\n", Qov::Platform::IsAcceptedAdapterVendor(vendor) ? 1 : 0);
            return 0;
        }

        // Reads exactly count numbers with one separator between neighbours and nothing after the
        // last. For "64x48" and 'x', strtof stops at the x, which is skipped, then reads 48 and
        // reaches the end: true. "64" and "64x48x" are false. On failure, out may already hold the
        // leading numbers.
        bool ParseNumbers(const char* text, char separator, float* out, int count)
        {
            const char* p = text;
            for (int i = 0; i < count; ++i)
            {
                char* end = nullptr;
                out[i] = std::strtof(p, &end);
                // When strtof finds no number it leaves end at the start, which catches an empty
                // field such as the one in "1,,3".
                if (end == p)
                    return false;
                p = end;
                if (i + 1 < count)
                {
                    if (*p != separator)
                        return false;
                    ++p;
                }
            }
            return *p == 0;
        }

        int Shot(int argc, char** argv)
        {
            if (argc < 4)
                return Fail("gl shot",
                            "usage: gl shot SCENE OUT.tga [--size WxH] [--colour R,G,B] [--stats] [OPTION...]");
            const char* scene = argv[2];
            const char* out = argv[3];
            const bool programScene = !std::strcmp(scene, "vertex-programs");
            // Covers both vertex scenes, which share a taller default picture and a black
            // background; programScene tells them apart later.
            bool drawScene = !std::strcmp(scene, "draw") || programScene;
            bool stats = false;
            int width = 256, height = drawScene ? 320 : 256;
            float colour[3] = {0.25f, 0.5f, 0.75f};
            if (drawScene)
                colour[0] = colour[1] = colour[2] = 0.0f;
            // Handles only the double-dash arguments. Others pass through without complaint, since
            // ReadOptions picks out the engine options among them afterwards.
            for (int i = 4; i < argc; ++i)
            {
                if (!std::strcmp(argv[i], "--size") && i + 1 < argc)
                {
                    float size[2];
                    if (!ParseNumbers(argv[++i], 'x', size, 2) || size[0] < 1 || size[1] < 1 || size[0] > 8192 ||
                        size[1] > 8192)
                        return Fail(argv[i], "is not a size WxH");
                    // The numbers were read as floats, so a fraction is cut off: "100.9x50" gives
                    // 100 by 50.
                    width = static_cast<int>(size[0]);
                    height = static_cast<int>(size[1]);
                }
                else if (!std::strcmp(argv[i], "--colour") && i + 1 < argc)
                {
                    if (!ParseNumbers(argv[++i], ',', colour, 3))
                        return Fail(argv[i], "is not a colour R,G,B");
                }
                else if (!std::strcmp(argv[i], "--stats"))
                    stats = true;
                else if (argv[i][0] == '-' && argv[i][1] == '-')
                    return Fail(argv[i], "unknown argument");
            }
            // The scene name is checked before the session opens, so a misspelt one fails without
            // starting a display.
            const bool textures = std::strcmp(scene, "textures") == 0;
            const bool programs = std::strcmp(scene, "texture-programs") == 0;
            if (std::strcmp(scene, "clear") != 0 && !drawScene && !textures && !programs)
                return Fail(scene, "unknown scene (known: clear, draw, textures, texture-programs, vertex-programs)");
            GlSession session;
            char extra[96];
            // Each side is at most 8192, so the longest text is 35 characters and fits the buffer
            // with room to spare.
            std::snprintf(extra, sizeof extra, " -Windowed -Width=%d -Height=%d", width, height);
            // Starts at 4 to leave out the scene and file names. A -Width typed by the user is
            // read after the one made from --size.
            session.ReadOptions(extra, argc, argv, 4);
            if (!session.Open())
                return 1;
            Qov::DisplayOpenGL& d = *session.display;
            d.BeginFrame(0.0f);
            // Uses the size the display reports, which need not be the size that was asked for.
            d.SetViewport({0, 0, d.GetWidth(), d.GetHeight()});
            d.SetClearColour({colour[0], colour[1], colour[2], 1.0f});
            d.Clear(Qov::kClearColour | Qov::kClearDepth | Qov::kClearStencil);
            // Draws only the two texture scenes. For clear, draw and vertex-programs, textures is
            // false, so drawn becomes true without a call and the vertex scenes follow below.
            const bool drawn = programs ? DrawTextureProgramsScene(d) : !textures || DrawTexturesScene(d);
            std::string failure;
            if (programScene && !QovTool::DrawVertexProgramScene(d, failure))
                return Fail(scene, failure.c_str());
            if (drawScene && !programScene && !QovTool::DrawVertexPathScene(d))
                return Fail(scene, "a vertex or index buffer could not be made");
            // Printed after the scene's draw calls, so that they can be counted.
            if (stats)
                QovTool::PrintDrawStatistics(d);
            // The frame is read before Present, because OpenGL leaves the back buffer's contents
            // undefined after a buffer swap.
            Qov::PixelBuffer* image = d.GrabScreen();
            d.EndFrame(0.0f);
            d.Present(0.0f);
            if (!image)
                return Fail(out, "the frame could not be read back");
            // The result is kept so that the image, which is owned here, can be freed before any
            // of the returns below.
            bool written = image->WriteTGA(out);
            delete image;
            // A texture scene that failed still leaves its picture on disk, but its error is
            // reported ahead of a failed write.
            if (!drawn)
                return Fail(scene, programs ? "a texture program could not be compiled or begun"
                                            : "a texture, render target or save buffer could not be made or filled");
            return written ? 0 : Fail(out, "cannot be written");
        }
    }

    int CmdGl(int argc, char** argv)
    {
        // The count is tested first in each condition, so argv[1] is not read when no subcommand
        // was given.
        if (argc >= 2 && !std::strcmp(argv[1], "info"))
            return Info(argc, argv);
        if (argc >= 2 && !std::strcmp(argv[1], "shot"))
            return Shot(argc, argv);
        return Fail("gl", "usage: gl info [OPTION...] | gl shot SCENE OUT.tga [--size WxH] [OPTION...]");
    }
}
