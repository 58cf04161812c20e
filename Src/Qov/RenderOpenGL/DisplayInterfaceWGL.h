#pragma once
// The window-system side of the OpenGL display: the GL and GLU libraries (DisplayLibraryWGL), the window's
// rendering context and pixel format, display modes, activation while full screen, extension strings and the
// swap interval. It works through Platform::GLContext, so the same logic runs on the system's GL and on a
// scripted driver.
#include "Qov/KernelStandard/Math/Point.h"
#include "Qov/KernelStandard/Run/HostWindow.h"
#include "Qov/Platform/GLContext.h"
#include "Qov/RenderSystem/DisplayTypes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Qov
{
    struct AppCore;
    class Options;
    class DisplayOpenGL;
    class DisplayInterfaceWGL;
    class DisplayTexture;
    class DisplayTextureOpenGL;
    class GLDisplayContext;
    class PBufferData;
    class SharedContextWGL;

    // Loads the two libraries and fills the entry points (GLEntryPoints.h).
    class DisplayLibraryWGL
    {
    public:
        explicit DisplayLibraryWGL(Platform::GLContext& layer) : m_layer(layer) {}
        virtual ~DisplayLibraryWGL();
        DisplayLibraryWGL(const DisplayLibraryWGL&) = delete;
        DisplayLibraryWGL& operator=(const DisplayLibraryWGL&) = delete;

        // Both libraries and the base set; false when a library does not load or a base function is missing.
        virtual bool Load(const Options* options, const char* glName, const char* gluName);
        void LoadExtensions(const Options* options, DisplayInterfaceWGL& display);
        bool LoadExtensionTable(DisplayInterfaceWGL& display, size_t table);
        void Free();
        bool IsLoaded() const { return m_glLoaded && m_gluLoaded; }

    private:
        Platform::GLContext& m_layer;
        bool m_glLoaded = false;
        bool m_gluLoaded = false;
    };

    // The platform-neutral base: what the OpenGL display asks of a window system.
    class DisplayInterfaceOpenGL
    {
    public:
        virtual ~DisplayInterfaceOpenGL() = default;
        virtual void Shutdown() {}
        virtual void* AllocateVertexMemory(uint32_t, int) { return nullptr; }
        virtual void FreeVertexMemory(void*) {}
        // Whole-word search: an occurrence counts when it starts the string or follows a blank, and ends it or is
        // followed by a blank.
        virtual bool FindExtension(const char* extensions, const char* name) const;
        virtual bool HasExtension(const char* name) const;
        virtual bool HasSwapControl() { return false; }
        virtual bool SetSwapInterval(int) { return false; }
        virtual bool LoadLibraries(const Options*) { return false; }
        virtual bool LoadExtensions(const Options*) { return false; }
        virtual bool QueryDesktopMode(DisplayMode&) { return false; }
        virtual bool EnumerateDisplayModes(std::vector<DisplayMode>&) { return false; }
        virtual bool EnumeratePixelFormats(std::vector<DisplayPixelFormat>&, bool, bool) { return false; }
        virtual bool ChangeDisplayMode(const DisplayMode&) { return false; }
        virtual bool SetPixelFormat(const DisplayPixelFormat&) { return false; }
        virtual void AttachWindow() {}
        virtual void RestoreDisplayMode() {}

        static bool FindWord(const char* extensions, const char* name);
    };

    class DisplayInterfaceWGL : public DisplayInterfaceOpenGL
    {
    public:
        enum Flags : uint32_t
        {
            kLibrariesLoaded = 2,
            kRenderTexture = 4,
            kDepthRenderTexture = 8
        };
        // The default library names on this system.
        static constexpr const char* kDefaultGLLib = "libGL.so.1";
        static constexpr const char* kDefaultGLULib = "libGLU.so.1";

        DisplayInterfaceWGL(DisplayOpenGL* display, HostWindow* window, AppCore* core, Platform::GLContext& layer);
        ~DisplayInterfaceWGL() override;

        void Shutdown() override;
        void* AllocateVertexMemory(uint32_t size, int kind) override;
        void FreeVertexMemory(void* block) override;
        bool FindExtension(const char* extensions, const char* name) const override;
        bool HasExtension(const char* name) const override;
        bool HasSwapControl() override;
        bool SetSwapInterval(int frames) override;
        bool LoadLibraries(const Options* options) override;
        bool LoadExtensions(const Options* options) override;
        bool QueryDesktopMode(DisplayMode& mode) override;
        bool EnumerateDisplayModes(std::vector<DisplayMode>& modes) override;
        bool EnumeratePixelFormats(std::vector<DisplayPixelFormat>& formats, bool allowHardware,
                                   bool allowSoftware) override;
        bool ChangeDisplayMode(const DisplayMode& mode) override;
        bool SetPixelFormat(const DisplayPixelFormat& format) override;
        void AttachWindow() override;
        void RestoreDisplayMode() override;

        bool SwapBuffers();
        bool MakeCurrent();
        // The window-system extension string: what this layer serves.
        std::string GetWindowSystemExtensions();

        bool IsMinimised() const { return m_minimised != 0; }
        uint32_t GetFlags() const { return m_flags; }
        int GetEmulation() const { return m_emulation; }
        int32_t GetPixelFormatIndex() const { return m_pixelFormat; }
        Platform::GLContext& GetLayer() { return m_layer; }
        Platform::GLContextHandle GetContext() const { return m_context; }
        DisplayLibraryWGL& GetLibrary() { return m_library; }

        // ---- off-screen surfaces (RenderTargetOpenGL.cpp) ----
        // A surface for a target texture, with one reference for the caller, or null.
        PBufferData* CreatePBuffer(Size size, bool colour, bool depth, bool cubeMap, bool mipmaps,
                                   bool useWindowFormat, bool cached, SharedContextWGL* shared);
        // Drops one reference (the surface goes at the last) and clears the pointer; the references left.
        int ReleasePBuffer(PBufferData*& pbuffer);
        // Draws into the surface from now on (its context current, its framebuffer bound); null: the window.
        bool MakeCurrent(PBufferData* pbuffer);
        void BindTexImage(PBufferData* pbuffer, uint32_t target, uint32_t texture);
        void ReleaseTexImage(PBufferData* pbuffer);
        // Makes the texture image (a cube face's target, or a depth texture) what a surface drawn straight into
        // its texture draws on; false when the surface is then not complete.
        bool AttachTexture(PBufferData* pbuffer, uint32_t faceTarget, uint32_t texture);
        void SetRenderTarget(DisplayTexture* texture, int face, DisplayTexture*& current, GLDisplayContext*& context);
        PBufferData* GetCachedPBuffer() const { return m_cachedPBuffer; }
        PBufferData* GetCurrentPBuffer() const { return m_currentPBuffer; }

        // ---- saved regions of the window (SaveBufferOpenGL.cpp) ----
        struct BufferRegion;
        BufferRegion* CreateBufferRegion(uint32_t bits);
        void DeleteBufferRegion(BufferRegion* region);
        bool SaveBufferRegion(BufferRegion* region, int32_t x, int32_t y, int32_t width, int32_t height);
        bool RestoreBufferRegion(BufferRegion* region, int32_t x, int32_t y, int32_t width, int32_t height,
                                 int32_t sourceX, int32_t sourceY);

        // The emulated card from the option "Emulate": 2 "GeForce4", 1 "GeForce3", else 0 (any case).
        static int ReadEmulation(const Options* options);
        // Whether the emulated card hides the extension (whole names only).
        static bool IsHiddenByEmulation(int emulation, const char* name);

    private:
        static bool OnWindowMessage(void* data, const HostMessage& message, int64_t& result);
        void OnActivate(bool inactive, bool minimised);
        Platform::NativeWindow* Native() const;
        // Makes the context current on the window (null: the window's own); false when it cannot be.
        bool UseContext(Platform::GLContextHandle context);
        // Gives a surface's record its framebuffer (and renderbuffers in copy mode) in the context it is drawn
        // with; false (nothing changed) when the framebuffer is not complete.
        bool BuildSurface(PBufferData& record, int32_t width, int32_t height);
        void DestroySurface(PBufferData& record);
        void DestroyPBuffer(PBufferData* record);

        DisplayOpenGL* m_display;
        uint8_t m_minimised = 0;
        HostWindow* m_window;
        AppCore* m_core;
        Platform::GLContext& m_layer;
        DisplayLibraryWGL m_library;
        Platform::GLContextHandle m_context = nullptr;
        int32_t m_pixelFormat = -1;
        uint32_t m_flags = 0;
        int m_emulation = 0;
        bool m_hooked = false;
        bool m_swapControl = false;
        bool m_swapControlAsked = false;
        std::vector<Platform::GLPixelFormat> m_candidates;
        PBufferData* m_cachedPBuffer = nullptr;
        PBufferData* m_currentPBuffer = nullptr;
        Platform::GLContextHandle m_currentContext = nullptr;
    };
}
