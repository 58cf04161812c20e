// WindowTwice bare|context [COUNT]: opens a window for OpenGL and closes it, COUNT times (two unless given), and
// exits; with "context", each window gets a GL context that draws a frame. The least a program that shows the game
// does with the desktop's display libraries (a window alone already has the window system load a driver). The two
// are separate runs: a driver kept loaded by the context would hide what the bare windows leave. The sanitizer pass
// runs it before its long run of tests, so a platform whose libraries leave records behind (or unload the driver
// that made them) fails here once, with a reason, instead of in every program that opens a window. The check runs
// it with two and with more windows: what the leak checker's suppressions swallow must not grow with the number of
// windows.
// Built with WINDOW_TWICE_LEAKS, each context leaves a block of its own behind under the driver's frames (from the
// driver's debug-message call), which only a suppression naming the driver would hide: the check must catch it.
#include "Qov/Platform/GLContext.h"
#include "Qov/Platform/NativeWindow.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
    using namespace Qov::Platform;

#ifdef WINDOW_TWICE_LEAKS
    // Has the driver call back into this program with a message about a bad call, and forgets a block there.
    bool LeaveABlockUnderTheDriver(GLContext& gl)
    {
        using Callback = void (*)(unsigned, unsigned, unsigned, unsigned, int, const char*, const void*);
        using SetCallbackFn = void (*)(Callback, const void*);
        using EnableFn = void (*)(unsigned);
        using ClearFn = void (*)(unsigned);
        auto setCallback = reinterpret_cast<SetCallbackFn>(gl.GetProcAddress("glDebugMessageCallback"));
        auto enable = reinterpret_cast<EnableFn>(gl.GetProcAddress("glEnable"));
        auto clear = reinterpret_cast<ClearFn>(gl.GetProcAddress("glClear"));
        if (!setCallback || !enable || !clear)
            return false;
        enable(0x92E0); // debug output
        enable(0x8242); // synchronous: the call happens inside the bad call
        static bool called;
        called = false;
        setCallback(
            [](unsigned, unsigned, unsigned, unsigned, int, const char*, const void*) {
                static char* volatile forgotten;
                forgotten = new char[4096];
                forgotten = nullptr;
                called = true;
            },
            nullptr);
        clear(0xFFFFFFFFu); // bits that are no buffer: an error the driver reports
        setCallback(nullptr, nullptr);
        return called;
    }
#endif

    bool OneWindow(int round, bool withContext)
    {
        // A bare window leaves the loading of GL to the window system, as a program's main window does before its
        // display starts.
        GLContext& gl = SystemGLContext();
        if (withContext && !gl.LoadGLLibrary("libGL.so.1"))
        {
            std::fprintf(stderr, "window %d: the GL library does not load: %s\n", round, NativeWindow::LastError());
            return false;
        }
        NativeWindow window;
        if (!window.CreateWindowed("WindowTwice", 0, 0, 64, 48, false))
        {
            std::fprintf(stderr, "window %d: no window: %s\n", round, NativeWindow::LastError());
            return false;
        }
        if (!withContext)
            return true;
        GLContextHandle context = gl.CreateContext(window, nullptr);
        if (!context)
        {
            std::fprintf(stderr, "window %d: no GL context: %s\n", round, NativeWindow::LastError());
            return false;
        }
        bool ok = gl.MakeCurrent(&window, context);
#ifdef WINDOW_TWICE_LEAKS
        if (ok && !LeaveABlockUnderTheDriver(gl))
        {
            std::fprintf(stderr, "window %d: the driver sends no debug messages\n", round);
            std::exit(77);
        }
#endif
        using ClearFn = void (*)(unsigned);
        if (auto clear = reinterpret_cast<ClearFn>(gl.GetProcAddress("glClear")); ok && clear)
            clear(0x4000); // the colour buffer
        ok = ok && gl.SwapBuffers(window);
        gl.MakeCurrent(nullptr, nullptr);
        gl.DeleteContext(context);
        window.Destroy();
        if (!ok)
            std::fprintf(stderr, "window %d: the context did not draw\n", round);
        return ok;
    }
}

int main(int argc, char** argv)
{
    const std::string mode = argc >= 2 ? argv[1] : "";
    char* end = nullptr;
    const long count = argc == 3 ? std::strtol(argv[2], &end, 10) : 2;
    if ((mode != "bare" && mode != "context") || argc > 3 || (argc == 3 && (*end || count < 1 || count > 100)))
    {
        std::fputs("usage: WindowTwice bare|context [1..100 windows]\n", stderr);
        return 2;
    }
    for (int round = 1; round <= int(count); ++round)
        if (!OneWindow(round, mode == "context"))
            return 1;
    std::printf("%ld windows opened and closed (%s)\n", count, mode.c_str());
    return 0;
}
