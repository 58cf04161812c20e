#pragma once
// The OpenGL window-system layer: the GL and GLU libraries loaded at run time, pixel formats, display modes,
// rendering contexts, buffer swaps and the swap interval. The display driver talks only to this interface;
// SystemGLContext() gives the one over SDL2 (GLX underneath), and tests hand the driver a scripted one.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Qov::Platform
{
    class NativeWindow;

    // One pixel-format candidate the layer can give a window.
    struct GLPixelFormat
    {
        int32_t colourBits = 32, alphaBits = 8, depthBits = 24, stencilBits = 8, samples = 0;
        bool operator==(const GLPixelFormat&) const = default;
    };

    struct GLDisplayMode
    {
        int32_t width = 0, height = 0, colourBits = 0, refreshRate = 0;
        bool operator==(const GLDisplayMode&) const = default;
    };

    using GLContextHandle = void*;

    class GLContext
    {
    public:
        virtual ~GLContext() = default;

        // Whether there is a window system to open windows and contexts on at all.
        virtual bool IsAvailable() = 0;

        // Loads the GL library by file name (replacing one loaded before); false when it does not load.
        virtual bool LoadGLLibrary(const char* name) = 0;
        virtual void UnloadGLLibrary() = 0;
        // An entry point of the GL library. The window system may answer non-null for names it does not know:
        // callers use only what the driver reports.
        virtual void* GetProcAddress(const char* name) = 0;
        virtual bool LoadGluLibrary(const char* name) = 0;
        virtual void UnloadGluLibrary() = 0;
        virtual void* GetGluProcAddress(const char* name) = 0;

        virtual bool QueryDesktopMode(GLDisplayMode& mode) = 0;
        virtual bool EnumerateDisplayModes(std::vector<GLDisplayMode>& modes) = 0;
        // Gives the window's screen this mode (full screen); null: back to the desktop's own mode.
        virtual bool ChangeDisplayMode(NativeWindow* window, const GLDisplayMode* mode) = 0;

        // The fixed candidates that a hidden 1 x 1 window accepts, checked once per process.
        virtual bool ProbePixelFormats(std::vector<GLPixelFormat>& formats) = 0;
        // Gives the window this format; a window made for another format is made again (same place, size,
        // title and state).
        virtual bool SetPixelFormat(NativeWindow& window, const GLPixelFormat& format) = 0;

        // A compatibility-profile context for the window, sharing objects with another context when given.
        virtual GLContextHandle CreateContext(NativeWindow& window, GLContextHandle shareWith) = 0;
        virtual bool MakeCurrent(NativeWindow* window, GLContextHandle context) = 0;
        virtual void DeleteContext(GLContextHandle context) = 0;
        virtual bool SwapBuffers(NativeWindow& window) = 0;
        // Whether the swap interval can be set (asked once a context is current).
        virtual bool HasSwapControl() = 0;
        virtual bool SetSwapInterval(int frames) = 0;

        // Vertex memory the driver may read directly: aligned heap blocks here.
        virtual void* AllocateVertexMemory(size_t bytes);
        virtual void FreeVertexMemory(void* block);
    };

    // The layer over SDL2 and the system's GL.
    GLContext& SystemGLContext();

    // Makes the GL libraries and driver modules loaded so far stay loaded until the process ends (called whenever
    // a window or context for OpenGL has been made).
    void KeepGLDriversLoaded();
}
