#include "Qov/Platform/GLContext.h"
#include "Qov/Platform/NativeWindow.h"

#include <SDL.h>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <string>
#include <vector>

namespace Qov::Platform
{
    void* GLContext::AllocateVertexMemory(size_t bytes)
    {
        constexpr size_t kAlign = 4096;
        size_t rounded = (bytes + kAlign - 1) / kAlign * kAlign;
        return rounded ? std::aligned_alloc(kAlign, rounded) : nullptr;
    }

    void GLContext::FreeVertexMemory(void* block) { std::free(block); }

    namespace
    {
        // Every candidate: 8-8-8-8 colour, three depth and stencil pairs, three sample counts.
        constexpr GLPixelFormat kCandidates[] = {
            {32, 8, 24, 8, 0}, {32, 8, 24, 0, 0}, {32, 8, 16, 0, 0},
            {32, 8, 24, 8, 2}, {32, 8, 24, 0, 2}, {32, 8, 16, 0, 2},
            {32, 8, 24, 8, 4}, {32, 8, 24, 0, 4}, {32, 8, 16, 0, 4},
        };

        // The key a window records for the attribute set it was made under; 0 is SDL's own defaults.
        uint32_t AttributeKey(const GLPixelFormat& f)
        {
            return 0x80000000u | uint32_t(f.alphaBits & 0xFF) << 16 | uint32_t(f.depthBits & 0xFF) << 8 |
                   uint32_t(f.stencilBits & 0x1F) << 3 | uint32_t(f.samples & 7);
        }

        void RequestAttributes(const GLPixelFormat& f)
        {
            SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
            SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
            SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
            SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, f.alphaBits);
            SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, f.depthBits);
            SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, f.stencilBits);
            SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
            SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, f.samples > 0 ? 1 : 0);
            SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, f.samples);
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 1);
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
            NativeWindow::SetCurrentGLAttributes(AttributeKey(f));
        }

        // The GL library loads this process holds on SDL's count. SDL keeps a record of the loaded library until the
        // count falls to zero, so the holds still open at exit are given back before the desktop connection closes
        // (the handler runs before the video quit that NativeWindow registered earlier); the library itself stays
        // mapped, pinned above.
        int g_glLoads = 0;

        void HoldGLLibrary()
        {
            static const bool registered = [] {
                std::atexit([] {
                    for (; g_glLoads > 0; --g_glLoads)
                        SDL_GL_UnloadLibrary();
                });
                return true;
            }();
            (void)registered;
            ++g_glLoads;
        }

        void ReleaseGLLibrary()
        {
            SDL_GL_UnloadLibrary();
            --g_glLoads;
        }

        int ColourBits(const SDL_DisplayMode& m)
        {
            int bytes = SDL_BYTESPERPIXEL(m.format);
            return bytes > 0 ? bytes * 8 : static_cast<int>(SDL_BITSPERPIXEL(m.format));
        }

        class SdlGLContext final : public GLContext
        {
        public:
            bool IsAvailable() override { return NativeWindow::InitVideo(); }

            bool LoadGLLibrary(const char* name) override
            {
                if (!NativeWindow::InitVideo() || !name)
                    return false;
                if (m_glLoaded && m_glName == name)
                    return true;
                if (m_glLoaded)
                    ReleaseGLLibrary();
                m_glLoaded = false;
                if (SDL_GL_LoadLibrary(name) != 0)
                    return false;
                HoldGLLibrary();
                m_glLoaded = true;
                m_glName = name;
                KeepGLDriversLoaded();
                return true;
            }

            // The library stays loaded once loaded (until another is asked for): the entry points stay valid, and
            // the driver's process-wide state is not torn down and rebuilt with every display.
            void UnloadGLLibrary() override {}

            void* GetProcAddress(const char* name) override
            {
                return m_glLoaded && name ? SDL_GL_GetProcAddress(name) : nullptr;
            }

            bool LoadGluLibrary(const char* name) override
            {
                UnloadGluLibrary();
                m_glu = name ? dlopen(name, RTLD_NOW | RTLD_LOCAL) : nullptr;
                return m_glu != nullptr;
            }

            void UnloadGluLibrary() override
            {
                if (m_glu)
                    dlclose(m_glu);
                m_glu = nullptr;
            }

            void* GetGluProcAddress(const char* name) override { return m_glu && name ? dlsym(m_glu, name) : nullptr; }

            bool QueryDesktopMode(GLDisplayMode& mode) override
            {
                SDL_DisplayMode m;
                if (!NativeWindow::InitVideo() || SDL_GetDesktopDisplayMode(0, &m) != 0)
                    return false;
                mode = {m.w, m.h, ColourBits(m), m.refresh_rate == 1 ? 0 : m.refresh_rate};
                return true;
            }

            bool EnumerateDisplayModes(std::vector<GLDisplayMode>& modes) override
            {
                modes.clear();
                if (!NativeWindow::InitVideo())
                    return false;
                int count = SDL_GetNumDisplayModes(0);
                for (int i = 0; i < count; ++i)
                {
                    SDL_DisplayMode m;
                    if (SDL_GetDisplayMode(0, i, &m) == 0 && ColourBits(m) >= 16)
                        modes.push_back({m.w, m.h, ColourBits(m), m.refresh_rate});
                }
                return !modes.empty();
            }

            bool ChangeDisplayMode(NativeWindow* window, const GLDisplayMode* mode) override
            {
                if (!NativeWindow::InitVideo())
                    return false;
                SDL_DisplayMode wanted{};
                if (mode)
                {
                    wanted.w = mode->width;
                    wanted.h = mode->height;
                    wanted.refresh_rate = mode->refreshRate;
                    SDL_DisplayMode closest;
                    if (!SDL_GetClosestDisplayMode(0, &wanted, &closest) || closest.w != mode->width ||
                        closest.h != mode->height)
                        return false;
                    wanted = closest;
                }
                else if (SDL_GetDesktopDisplayMode(0, &wanted) != 0)
                    return false;
                // SDL changes the screen's mode through a full-screen window: without one the mode is taken by
                // the next full-screen window of that size.
                if (window && window->Handle())
                    return SDL_SetWindowDisplayMode(window->Handle(), &wanted) == 0;
                return true;
            }

            bool ProbePixelFormats(std::vector<GLPixelFormat>& formats) override
            {
                if (!m_probed)
                {
                    if (!NativeWindow::InitVideo())
                        return false;
                    // Each context costs the driver a full start (llvmpipe compiles its shaders), and the formats
                    // are probed at every start of the game and the tools. On X11 the window alone settles a format:
                    // its visual is chosen when the window is made, with at least the bits asked for, and making
                    // it fails when no visual has them. One context then shows that the driver gives contexts at all.
                    const char* driver = SDL_GetCurrentVideoDriver();
                    const bool windowSettles = driver && std::strcmp(driver, "x11") == 0;
                    bool contextShown = false;
                    for (const GLPixelFormat& candidate : kCandidates)
                    {
                        const bool withContext = !windowSettles || !contextShown;
                        if (Probe(candidate, withContext))
                        {
                            m_accepted.push_back(candidate);
                            contextShown = true;
                        }
                    }
                    m_probed = true;
                    RequestAttributes(kCandidates[0]);
                }
                formats = m_accepted;
                return !formats.empty();
            }

            bool SetPixelFormat(NativeWindow& window, const GLPixelFormat& format) override
            {
                if (!window.Exists())
                    return false;
                RequestAttributes(format);
                if (window.GLAttributes() != NativeWindow::CurrentGLAttributes() && !window.Recreate())
                    return false;
                return true;
            }

            GLContextHandle CreateContext(NativeWindow& window, GLContextHandle shareWith) override
            {
                if (!window.Handle())
                    return nullptr;
                if (shareWith)
                    SDL_GL_MakeCurrent(window.Handle(), shareWith);
                SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, shareWith ? 1 : 0);
                SDL_GLContext context = SDL_GL_CreateContext(window.Handle());
                SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
                if (context)
                    KeepGLDriversLoaded();
                return context;
            }

            bool MakeCurrent(NativeWindow* window, GLContextHandle context) override
            {
                return SDL_GL_MakeCurrent(window ? window->Handle() : nullptr, context) == 0;
            }

            void DeleteContext(GLContextHandle context) override
            {
                if (context)
                    SDL_GL_DeleteContext(context);
            }

            bool SwapBuffers(NativeWindow& window) override
            {
                if (!window.Handle())
                    return false;
                SDL_GL_SwapWindow(window.Handle());
                return true;
            }

            bool HasSwapControl() override
            {
                if (!SDL_GL_GetCurrentContext())
                    return false;
                return SDL_GL_SetSwapInterval(SDL_GL_GetSwapInterval()) == 0;
            }

            bool SetSwapInterval(int frames) override { return SDL_GL_SetSwapInterval(frames) == 0; }

        private:
            // A hidden 1 x 1 window made under the candidate's attributes, with a context when asked: what is made
            // must succeed.
            bool Probe(const GLPixelFormat& candidate, bool withContext)
            {
                RequestAttributes(candidate);
                SDL_Window* probe =
                    SDL_CreateWindow("Pixl0", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS);
                if (!probe)
                    return false;
                if (!withContext)
                {
                    SDL_DestroyWindow(probe);
                    return true;
                }
                SDL_GLContext previous = SDL_GL_GetCurrentContext();
                SDL_Window* previousWindow = SDL_GL_GetCurrentWindow();
                SDL_GLContext context = SDL_GL_CreateContext(probe);
                bool ok = context != nullptr;
                if (ok)
                {
                    KeepGLDriversLoaded();
                    int stencil = -1, depth = -1;
                    SDL_GL_GetAttribute(SDL_GL_STENCIL_SIZE, &stencil);
                    SDL_GL_GetAttribute(SDL_GL_DEPTH_SIZE, &depth);
                    ok = stencil >= candidate.stencilBits && depth >= candidate.depthBits;
                    SDL_GL_DeleteContext(context);
                }
                SDL_DestroyWindow(probe);
                if (previous)
                    SDL_GL_MakeCurrent(previousWindow, previous);
                return ok;
            }

            bool m_glLoaded = false;
            std::string m_glName;
            void* m_glu = nullptr;
            bool m_probed = false;
            std::vector<GLPixelFormat> m_accepted;
        };
    }

    // The GL library and the driver modules it loads stay mapped for the life of the process: the engine keeps
    // their entry points in process-wide pointers, and the desktop connection's shutdown at exit would otherwise
    // unmap them while those pointers (and the driver's own records) still exist. A window made for OpenGL already
    // has the window system load a driver (the offscreen driver's EGL display does, with no context made), and
    // some platforms unload it again with the window's display: its one-time set-up then runs anew for every
    // window and leaves a block each time, allocated in code that is gone by the time anyone could name it.
    // Recent Mesa keeps the drivers' code in a libgallium library behind small *_dri.so stubs.
    // The names are only gathered while the loader walks its list, and pinned after the walk: the walk holds the
    // loader's list lock and a dlopen inside it would then take the loader's main lock, the opposite order to a
    // dlopen or dlclose on another thread (the sound and resource loaders run while a window is rebuilt), and the
    // two would wait for each other for ever.
    void KeepGLDriversLoaded()
    {
        std::vector<std::string> names;
        dl_iterate_phdr(
            [](dl_phdr_info* info, size_t, void* found) -> int {
                const char* name = info->dlpi_name;
                if (name && *name &&
                    (std::strstr(name, "libGL") || std::strstr(name, "_dri.so") || std::strstr(name, "libglapi") ||
                     std::strstr(name, "libgallium")))
                    static_cast<std::vector<std::string>*>(found)->emplace_back(name);
                return 0;
            },
            &names);
        // A library unloaded since the walk is simply not found (RTLD_NOLOAD): there is nothing of it to keep.
        for (const std::string& name : names)
            dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    }

    GLContext& SystemGLContext()
    {
        static SdlGLContext context;
        return context;
    }
}
