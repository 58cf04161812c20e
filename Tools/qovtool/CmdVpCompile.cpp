// qovtool vp compile: compiles one program of a vertex-program text for a back end and prints the device text.
// The NV back ends run on the scripted GL driver (no display); the ARB back end too, unless --load asks for the
// real driver, which then loads the text and says whether it took it.
#include "Commands.h"
#include "GlScenes.h"
#include "ToolFiles.h"

#include "Qov/KernelStandard/Files/File.h"
#include "Qov/KernelStandard/Files/MemoryFile.h"
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/RenderOpenGL/DisplayOpenGL.h"
#include "Qov/RenderOpenGL/GLEntryPoints.h"
#include "Qov/RenderOpenGL/ScriptedGLDriver.h"
#include "Qov/RenderOpenGL/VertexProgramOpenGL.h"
#include "Qov/RenderSystem/Programs/GfxDiagnostics.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace QovTool
{
    namespace
    {
        // Compiles one named program and prints its device text, by one of two routes that share
        // argument checks, file reading, substitution and CompileInto. With --load, a
        // GlDisplaySession opens a hidden window and the display creates the program object, so
        // the real driver judges the text. Otherwise a ScriptedGLDriver announces the extensions
        // of the chosen back end and the program object is made directly. Compile messages gather
        // in a shared list, which is emptied before compiling and printed on failure.
        constexpr const char* kVpCompileUsage =
            "usage: qovtool vp compile FILE PROGRAM [--backend arb|nv10|nv11|nv20] [--define PATTERN=REPLACEMENT]... "
            "[--load]";

        void PrintCompileDiagnostics()
        {
            for (const std::string& line : Qov::TakeGfxDiagnostics())
                std::fprintf(stderr, "%s\n", Printable(line.c_str()).c_str());
        }

        // Keeps a display open for one scope. core is declared before display and is destroyed
        // only after the destructor body has released the display, which was initialised with
        // core's address.
        struct GlDisplaySession
        {
            Qov::AppCore core{nullptr, "", nullptr, "qovtool"};
            Qov::DisplayOpenGL* display = nullptr;

            ~GlDisplaySession()
            {
                if (display)
                    display->Release();
            }

            bool Open(const char* options)
            {
                // The defaults are parsed first, so the caller's options are applied on top of
                // them.
                core.options->Parse(Qov::Options::kDefaultOptions);
                core.options->Parse(options);
                display = NewGlDisplay();
                // Each step runs only if the one before it succeeded. A display that fails partway
                // stays in the member, and the destructor releases it.
                if (!display || !display->Initialise(&core) || !display->Open(core.options))
                {
                    std::fprintf(stderr, "qovtool: vp compile: the OpenGL display did not open\n");
                    return false;
                }
                return true;
            }
        };

        // text is taken by value, which gives the memory file a buffer of its own that lives until
        // Parse has returned. The source name is set first because it is read back as an argument
        // of Parse.
        bool CompileInto(Qov::VertexProgram& program, const char* path, const char* name, std::string text)
        {
            Qov::MemoryFile input;
            input.Attach(text.data(), int(text.size()));
            program.SetSourceName(Qov::PooledString(path));
            return program.Parse(input, Qov::PooledString(name), program.GetSourceName());
        }
    }

    int VpCompile(int argc, char** argv)
    {
        using namespace Qov;
        if (argc < 4)
            return Fail("vp", kVpCompileUsage);
        const char* path = argv[2];
        const char* name = argv[3];
        std::string backend = "arb";
        bool load = false;
        StringPairArray defines;
        for (int i = 4; i < argc; ++i)
        {
            if (!std::strcmp(argv[i], "--backend") && i + 1 < argc)
                backend = argv[++i];
            else if (!std::strcmp(argv[i], "--load"))
                load = true;
            else if (!std::strcmp(argv[i], "--define") && i + 1 < argc)
            {
                const char* define = argv[++i];
                const char* equals = std::strchr(define, '=');
                if (!equals)
                    return Fail(define, "a define is PATTERN=REPLACEMENT");
                // Only the first "=" separates: "N=a=b" replaces N with "a=b".
                defines.emplace_back(std::string(define, std::size_t(equals - define)), equals + 1);
            }
            else
                return Fail(argv[i], kVpCompileUsage);
        }
        // The checks wait until all arguments are read, so the last --backend counts and its order
        // relative to --load does not matter.
        if (backend != "arb" && backend != "nv10" && backend != "nv11" && backend != "nv20")
            return Fail(backend.c_str(), "unknown back end (known: arb, nv10, nv11, nv20)");
        if (load && backend != "arb")
            return Fail("--load", "loads ARB programs only (the system's GL has no NV vertex programs)");
        std::string text, error;
        if (!ReadWhole(path, Qov::kFileReadDetect, text, error))
            return Fail(path, error.c_str());
        ApplySubstitutions(text, defines);
        // The result is dropped on purpose: it empties the list, so messages printed after a
        // failure belong to this compile alone.
        TakeGfxDiagnostics();

        if (load)
        {
            GlDisplaySession session;
            if (!session.Open(" -Windowed -Width=64 -Height=64 -HideWindow"))
                return 1;
            VertexProgram* program = session.display->CreateVertexProgram(nullptr);
            // The display decides which kind of program it creates, so the type has to be tested.
            // Passing this test also makes the static_cast to the plugin class below valid.
            if (!program || !dynamic_cast<VertexProgramOpenGLARB*>(program))
            {
                if (program)
                    program->Release();
                return Fail("--load", "the display has no ARB vertex programs");
            }
            const bool ok = CompileInto(*program, path, name, text);
            // On this route the text is printed even when parsing failed, so a text the driver
            // refused can be read beside its error.
            std::fwrite(program->GetText().Text(), 1, program->GetText().Length(), stdout);
            // Both conditions are needed: a parse can succeed without the driver having taken the
            // text, and a program id of 0 means there is no program object.
            const bool loaded = ok && static_cast<VertexProgramOpenGLPlugin*>(program)->GetProgramId() != 0;
            if (loaded)
                std::printf("loaded: yes\n");
            else
            {
                std::printf("loaded: no\n");
                // The driver's own message belongs to the verdict and goes to stdout with it,
                // while the compile diagnostics go to stderr.
                const std::string& message = VertexProgramOpenGLARB::LastDriverError();
                if (!message.empty())
                    std::printf("%s\n", Printable(message.c_str()).c_str());
                PrintCompileDiagnostics();
            }
            // Released while session is still open, since the session's destructor releases the
            // display that created this program.
            program->Release();
            return loaded ? 0 : 1;
        }

        ScriptedGLDriver driver;
        // What the scripted driver announces must suit the program class created below. The ARB
        // choice also sets the limits a driver reports when queried. The NV lists build up: nv11
        // names the first extension and 1_1, and nv20 names both of those and adds 2.
        if (backend == "arb")
        {
            driver.extensions = "GL_ARB_vertex_program";
            driver.programLimits = {{GL::GL_MAX_PROGRAM_ENV_PARAMETERS_ARB, 256},
                                    {GL::GL_MAX_PROGRAM_PARAMETERS_ARB, 1024},
                                    {GL::GL_MAX_PROGRAM_TEMPORARIES_ARB, 32}};
        }
        else
            driver.extensions = backend == "nv10"   ? "GL_NV_vertex_program"
                                : backend == "nv11" ? "GL_NV_vertex_program GL_NV_vertex_program1_1"
                                                    : "GL_NV_vertex_program GL_NV_vertex_program1_1 "
                                                      "GL_NV_vertex_program2";
        // The extension string and limits are in place before the entry points are loaded.
        if (!driver.LoadEntryPoints())
            return Fail("vp", "the scripted GL driver could not be loaded");
        VertexProgramOpenGLPlugin* program = nullptr;
        if (backend == "arb")
            program = new VertexProgramOpenGLARB();
        else
            program = new VertexProgramOpenGLNV();
        // There is no display on this route, so both arguments are null and the object is created
        // with new instead of by CreateVertexProgram.
        program->Attach(nullptr, nullptr);
        const bool ok = CompileInto(*program, path, name, text);
        if (ok)
        {
            std::fwrite(program->GetText().Text(), 1, program->GetText().Length(), stdout);
            // Ends the output with a newline unless the text already has one. The length is tested
            // first, because an empty text would otherwise be indexed at -1.
            if (program->GetText().Length() && program->GetText().Text()[program->GetText().Length() - 1] != '\n')
                std::printf("\n");
        }
        else
            PrintCompileDiagnostics();
        // The program goes first, while the scripted driver's functions are still in the tables.
        // The tables are then reset before driver leaves scope.
        static_cast<VertexProgram*>(program)->Release();
        GL::ResetExtensionTables();
        return ok ? 0 : 1;
    }
}
