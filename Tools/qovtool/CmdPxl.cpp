// qovtool pxl compile: what a texture-program text becomes on a back end. "nv" compiles it on a scripted driver
// with the NV combiner, texture-shader and fragment-program extensions and prints the GL calls, one a line with
// enumerations by name; "ati" prints the ARB fragment program it writes. --load compiles on the real driver.
#include "Commands.h"
#include "ToolFiles.h"

#include "Qov/KernelStandard/Files/File.h"
#include "Qov/KernelStandard/Plugins/PluginFactory.h"
#include "Qov/KernelStandard/Plugins/PluginIds.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/RenderOpenGL/DisplayOpenGL.h"
#include "Qov/RenderOpenGL/ScriptedGLDriver.h"
#include "Qov/RenderOpenGL/TextureCombinerOpenGL.h"
#include "Qov/RenderSystem/Programs/GfxDiagnostics.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace QovTool
{
    namespace
    {
        constexpr const char* kPxlUsage = "usage: qovtool pxl compile FILE [--backend ati|nv] [--load]";

        struct PxlCombiner
        {
            Qov::TextureCombiner* combiner = nullptr;
            ~PxlCombiner()
            {
                if (combiner)
                    combiner->Release();
            }
        };

        struct PxlDisplay
        {
            Qov::AppCore core{nullptr, "", nullptr, "qovtool"};
            Qov::DisplayOpenGL* display = nullptr;
            ~PxlDisplay()
            {
                if (display)
                    display->Release();
            }
        };

        int PxlCompileFailed(const char* path)
        {
            for (const std::string& line : Qov::TakeGfxDiagnostics())
                std::fprintf(stderr, "%s\n", Printable(line.c_str()).c_str());
            return Fail(path, "does not compile");
        }

        int PxlCompile(int argc, char** argv)
        {
            using namespace Qov;
            if (argc < 3)
                return Fail("pxl", kPxlUsage);
            const char* path = argv[2];
            std::string backend = "ati";
            bool load = false;
            for (int i = 3; i < argc; ++i)
            {
                if (!std::strcmp(argv[i], "--backend") && i + 1 < argc)
                    backend = argv[++i];
                else if (!std::strcmp(argv[i], "--load"))
                    load = true;
                else
                    return Fail(argv[i], kPxlUsage);
            }
            if (backend != "ati" && backend != "nv")
                return Fail(backend.c_str(), "is not a back end (ati or nv)");
            std::string text, error;
            if (!ReadWhole(path, kFileReadDetect, text, error))
                return Fail(path, error.c_str());
            PluginSystem::SetRegistrationList(&RegisterProgramPlugins);
            TakeGfxDiagnostics();

            // The driver outlives the display over it, the display the combiner made on it.
            std::unique_ptr<ScriptedGLDriver> driver;
            PxlDisplay session;
            ScriptedGLDriver* scripted = nullptr;
            if (backend == "nv" && !load)
            {
                driver = std::make_unique<ScriptedGLDriver>();
                driver->extensions += " GL_NV_register_combiners GL_NV_register_combiners2 GL_NV_texture_shader "
                                      "GL_NV_texture_shader2 GL_NV_texture_shader3 GL_NV_fragment_program "
                                      "GL_NV_vertex_program GL_ARB_vertex_program";
                driver->integers[GL::GL_MAX_GENERAL_COMBINERS_NV] = 8;
                scripted = driver.get();
                session.display = new DisplayOpenGL(*driver);
            }
            else if (load)
            {
                PluginType* type = nullptr;
                if (GetPluginTypeInGroup(PluginGroupId::OpenGL, PooledString("StdOpenGL"), type) == 0 && type)
                {
                    if (auto* factory = dynamic_cast<PluginFactory*>(type))
                    {
                        PluginInstance* object = factory->CreateInstance();
                        session.display = dynamic_cast<DisplayOpenGL*>(object);
                        if (!session.display && object)
                            object->Release();
                    }
                    type->Release();
                }
            }
            if (session.display)
            {
                session.core.options->Parse(Options::kDefaultOptions);
                session.core.options->Parse(" -Windowed -Width=64 -Height=48 -HideWindow");
                if (!session.display->Initialise(&session.core) || !session.display->Open(session.core.options))
                    return Fail("pxl", "the OpenGL display does not open");
            }
            else if (backend == "nv" || load)
                return Fail("pxl", "no OpenGL display in this program");

            PxlCombiner made;
            const char* pluginName = backend == "nv" ? "NVidia" : "ATI";
            if (load && backend == "nv" && !session.display->HasExtension("GL_NV_register_combiners"))
                return Fail("pxl", "the driver has no NV register combiners");
            auto* combiner = TextureCombinerOpenGLPlugin::Create(pluginName, session.display);
            if (!combiner)
                return Fail(pluginName, "this back end does not run on the driver");
            made.combiner = combiner;
            if (scripted)
                scripted->ClearCalls();
            if (!combiner->CompileText(PooledString(path), text.c_str(), nullptr))
                return PxlCompileFailed(path);
            if (scripted)
            {
                for (const std::string& call : scripted->calls)
                    std::printf("%s\n", call.c_str());
            }
            else if (auto* ati = dynamic_cast<TextureCombinerOpenGLATI*>(combiner))
                std::fputs(ati->ProgramText(0).c_str(), stdout);
            if (load)
                std::printf("loaded: yes\n");
            return 0;
        }
    }

    int CmdPxl(int argc, char** argv)
    {
        if (argc >= 2 && !std::strcmp(argv[1], "compile"))
            return PxlCompile(argc, argv);
        return Fail("pxl", kPxlUsage);
    }
}
