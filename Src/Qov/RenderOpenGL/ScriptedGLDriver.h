#pragma once
// ScriptedGLDriver: a window-system layer and GL table that record instead of drawing. Every GL call the
// display makes is written down with its arguments (enumerations by name); a script answers the strings,
// integer queries and errors, which libraries load, which entry points are missing, the display modes and
// pixel formats, and where the window system fails. Like GLX, it answers non-null for names it does not know.
// One driver is active at a time (the one whose layer the display uses).
#include "Qov/Platform/GLContext.h"
#include "Qov/RenderOpenGL/GLTypes.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace Qov
{
    class ScriptedGLDriver : public Platform::GLContext
    {
    public:
        ScriptedGLDriver();
        ~ScriptedGLDriver() override;
        ScriptedGLDriver(const ScriptedGLDriver&) = delete;
        ScriptedGLDriver& operator=(const ScriptedGLDriver&) = delete;

        // ---- the script ----
        std::string vendor = "Scripted";
        std::string renderer = "Recorder";
        std::string version = "1.4.0";
        std::string extensions = "GL_ARB_multitexture GL_EXT_texture_env_combine";
        std::string programError;                  // glGetString(GL_PROGRAM_ERROR_STRING_ARB)
        std::map<GL::GLenum, GL::GLint> integers = {{GL::GL_MAX_LIGHTS, 8},
                                                    {GL::GL_MAX_TEXTURE_UNITS_ARB, 4},
                                                    {GL::GL_STENCIL_BITS, 8},
                                                    {GL::GL_SAMPLES_ARB, 0},
                                                    {GL::GL_PROGRAM_ERROR_POSITION_ARB, -1}};
        std::map<GL::GLenum, GL::GLfloat> floats;
        std::map<GL::GLenum, GL::GLint> programLimits; // glGetProgramivARB answers by name, 0 when absent
        std::vector<GL::GLenum> errors;            // answered by glGetError, first first
        uint32_t readColour = 0xFF000000u;         // what glReadPixels returns, BGRA bytes as a word
        GL::GLenum framebufferStatus = 0x8CD5;     // glCheckFramebufferStatusEXT: complete
        std::map<GL::GLenum, GL::GLint> textureLevelIntegers; // glGetTexLevelParameteriv
        std::set<std::string> glLibraries = {"libGL.so.1"};
        std::set<std::string> gluLibraries = {"libGLU.so.1"};
        std::set<std::string> missing;             // entry points the driver does not have
        bool gluErrorStringPresent = true;
        Platform::GLDisplayMode desktop{1280, 1024, 32, 60};
        std::vector<Platform::GLDisplayMode> modes = {{640, 480, 32, 60}, {1280, 1024, 32, 60}, {800, 600, 16, 60}};
        std::vector<Platform::GLPixelFormat> pixelFormats = {{32, 8, 24, 8, 0}, {32, 8, 24, 0, 0}};
        bool swapControl = true;
        bool failProbe = false, failSetPixelFormat = false, failCreateContext = false, failMakeCurrent = false;
        bool failModeChange = false;
        bool windowSystem = true;                  // false: no window system at all
        size_t vertexMemoryLimit = SIZE_MAX;       // larger vertex-memory blocks cannot be had
        std::set<GL::GLuint> busyFences;           // glTestFenceNV answers false; glFinishFenceNV clears them

        // ---- what happened ----
        std::vector<std::string> calls;            // GL calls, "glEnable(GL_DEPTH_TEST)"
        std::vector<std::string> layerCalls;       // window-system calls, "SwapBuffers"
        std::string loadedGL, loadedGLU;           // empty when none is loaded
        int swapInterval = -1;
        int swaps = 0;
        int liveContexts = 0;
        GL::GLuint nextBuffer = 1, nextFence = 1;  // the names glGenBuffersARB and glGenFencesNV give next
        GL::GLuint nextProgram = 1;                // the name glGenPrograms{NV,ARB} gives next

        // The calls whose text starts with prefix.
        std::vector<std::string> CallsStartingWith(const std::string& prefix) const;
        size_t CountCalls(const std::string& text) const;
        void ClearCalls() { calls.clear(); }

        // Resolves the GL entry points through this driver without a window or display: the base set and every
        // extension table the script's extension string reports. For back ends driven directly (tools, tests).
        bool LoadEntryPoints();

        // The active driver (the last constructed that still lives).
        static ScriptedGLDriver* Current();

        // ---- Platform::GLContext ----
        bool IsAvailable() override { return windowSystem; }
        bool LoadGLLibrary(const char* name) override;
        void UnloadGLLibrary() override;
        void* GetProcAddress(const char* name) override;
        bool LoadGluLibrary(const char* name) override;
        void UnloadGluLibrary() override;
        void* GetGluProcAddress(const char* name) override;
        bool QueryDesktopMode(Platform::GLDisplayMode& mode) override;
        bool EnumerateDisplayModes(std::vector<Platform::GLDisplayMode>& list) override;
        bool ChangeDisplayMode(Platform::NativeWindow* window, const Platform::GLDisplayMode* mode) override;
        bool ProbePixelFormats(std::vector<Platform::GLPixelFormat>& formats) override;
        bool SetPixelFormat(Platform::NativeWindow& window, const Platform::GLPixelFormat& format) override;
        Platform::GLContextHandle CreateContext(Platform::NativeWindow& window,
                                                Platform::GLContextHandle shareWith) override;
        bool MakeCurrent(Platform::NativeWindow* window, Platform::GLContextHandle context) override;
        void DeleteContext(Platform::GLContextHandle context) override;
        bool SwapBuffers(Platform::NativeWindow& window) override;
        bool HasSwapControl() override;
        bool SetSwapInterval(int frames) override;
        void* AllocateVertexMemory(size_t bytes) override;
        void FreeVertexMemory(void* block) override;

    private:
        ScriptedGLDriver* m_previous;
        uintptr_t m_nextContext = 1;
    };
}
