#pragma once
// The window-system side of the OpenGL display: the GL and GLU libraries (DisplayLibraryWGL), the window's
// rendering context and pixel format, display modes, activation while full screen, extension strings and the
// swap interval. It works through Platform::GLContext, so the same logic runs on the system's GL and on a
// scripted driver.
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

        // The emulated card from the option "Emulate": 2 "GeForce4", 1 "GeForce3", else 0 (any case).
        static int ReadEmulation(const Options* options);
        // Whether the emulated card hides the extension (whole names only).
        static bool IsHiddenByEmulation(int emulation, const char* name);

    private:
        static bool OnWindowMessage(void* data, const HostMessage& message, int64_t& result);
        void OnActivate(bool inactive, bool minimised);
        Platform::NativeWindow* Native() const;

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
    };
}
