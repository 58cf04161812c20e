/*
 * Loads the GL and GLU libraries and their extension entries, and presents the platform's GL layer
 * as a WGL-style window system. The calls build on each other: LoadLibraries resolves the base
 * functions, SetPixelFormat creates the context and makes it current, and only then can
 * LoadExtensions fetch the rest. Extension questions go to the driver's list first and then to a
 * list composed here from what the layer can do. Window messages come in through a hook and drive
 * the display's size and the full-screen mode. Shutdown takes down the hook, mode and context, and
 * must run while the library is still loaded.
 */
#include "Qov/RenderOpenGL/DisplayInterfaceWGL.h"

#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Run/Log.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/KernelStandard/Text/CharTables.h"
#include "Qov/KernelStandard/Text/TextBuffer.h"
#include "Qov/RenderOpenGL/DisplayOpenGL.h"
#include "Qov/RenderOpenGL/GLEntryPoints.h"
#include "Qov/RenderOpenGL/GLFramebufferEntries.h"
#include "Qov/RenderOpenGL/RenderTargetOpenGL.h"

#include <cstdlib>
#include <cstring>

namespace Qov
{
    // ---- libraries ----

    DisplayLibraryWGL::~DisplayLibraryWGL() { Free(); }

    // Clearing both flags makes a second call do nothing, which matters because the destructor of
    // DisplayInterfaceWGL calls this before the library's own destructor does.
    void DisplayLibraryWGL::Free()
    {
        if (m_glLoaded)
            m_layer.UnloadGLLibrary();
        if (m_gluLoaded)
            m_layer.UnloadGluLibrary();
        m_glLoaded = m_gluLoaded = false;
    }

    bool DisplayLibraryWGL::Load(const Options* options, const char* glName, const char* gluName)
    {
        // Set before the library is loaded, so that code reading the environment during loading
        // already finds it. The last argument replaces a value that is already there.
        if (options && options->Has("Disable3dfxSplash"))
            setenv("FX_GLIDE_NO_SPLASH", "1", 1);
        // May be called again after a failed try, as LoadLibraries does, so a library left from
        // the earlier call is unloaded first.
        if (m_glLoaded)
            m_layer.UnloadGLLibrary();
        m_glLoaded = m_layer.LoadGLLibrary(glName);
        // If the base functions can't be resolved, m_glLoaded stays true, so the next Load or Free
        // still unloads the library.
        if (!m_glLoaded || !GL::ResolveBaseFunctions(m_layer))
            return false;
        GL::ResetFramebufferEntries();
        if (m_gluLoaded)
            m_layer.UnloadGluLibrary();
        m_gluLoaded = m_layer.LoadGluLibrary(gluName);
        if (!m_gluLoaded)
            return false;
        // GLU is used through this one function, fetched by name; a GLU library without it makes
        // the whole load fail.
        void* errorString = m_layer.GetGluProcAddress("gluErrorString");
        *reinterpret_cast<void**>(&GL::gluErrorString) = errorString;
        return errorString != nullptr;
    }

    namespace
    {
        // The window-system names this layer serves answer with a stand-in; every other name goes to GL.
        struct ResolveContext
        {
            Platform::GLContext* layer;
            DisplayInterfaceWGL* display;
        };

        // Only the address matters: it is not null, so an entry counts as found. A call through it
        // does no work and returns 0.
        intptr_t ServedWindowSystemEntry() { return 0; }

        // Called back by the entry loaders with the ResolveContext they were handed. A null result
        // means that the entry doesn't exist.
        void* ResolveEntry(void* context, const char* name)
        {
            auto* c = static_cast<ResolveContext*>(context);
            if (std::strncmp(name, "wgl", 3) == 0)
            {
                // Only the pixel-format and swap-control families exist here; their work is the layer's.
                bool served = (std::strncmp(name, "wglGetPixelFormatAttrib", 23) == 0 ||
                               std::strcmp(name, "wglChoosePixelFormatARB") == 0 ||
                               std::strcmp(name, "wglSwapIntervalEXT") == 0 ||
                               std::strcmp(name, "wglGetSwapIntervalEXT") == 0);
                // A served name counts only if its extension is listed too. The names beginning
                // with wglGetPixel and wglChoosePixelFormatARB belong to WGL_ARB_pixel_format, the
                // two swap-interval names to WGL_EXT_swap_control, so without swap control those
                // two fall through to null.
                if (served && c->display->FindExtension(c->display->GetWindowSystemExtensions().c_str(),
                                                        std::strncmp(name, "wglGetPixel", 11) == 0 ||
                                                                std::strcmp(name, "wglChoosePixelFormatARB") == 0
                                                            ? "WGL_ARB_pixel_format"
                                                            : "WGL_EXT_swap_control"))
                    return reinterpret_cast<void*>(&ServedWindowSystemEntry);
                // Vertex memory is the layer's too (AllocateVertexMemory): the vertex-array range table can load
                // wherever the driver has the range itself.
                if (std::strcmp(name, "wglAllocateMemoryNV") == 0 || std::strcmp(name, "wglFreeMemoryNV") == 0)
                    return reinterpret_cast<void*>(&ServedWindowSystemEntry);
                return nullptr;
            }
            return c->layer->GetProcAddress(name);
        }
    }

    bool DisplayLibraryWGL::LoadExtensionTable(DisplayInterfaceWGL& display, size_t table)
    {
        ResolveContext context{&m_layer, &display};
        GL::ExtensionTableInfo info = GL::ExtensionTable(table);
        bool reported = info.extension && display.HasExtension(info.extension);
        // Compressed textures are taken only together with the S3TC formats.
        if (reported && std::strcmp(info.extension, "GL_ARB_texture_compression") == 0)
            reported = display.HasExtension("GL_EXT_texture_compression_s3tc");
        // The loader is called even when the extension is not reported, with the flag telling it
        // so. The context lives on this stack frame, so the loader may use it only during the
        // call.
        return GL::LoadExtensionTable(table, reported, &ResolveEntry, &context);
    }

    void DisplayLibraryWGL::LoadExtensions(const Options*, DisplayInterfaceWGL& display)
    {
        for (size_t table = 0; table < GL::kExtensionTableCount; ++table)
            LoadExtensionTable(display, table);
        // The framebuffer entries are not part of the numbered tables and are loaded last. The
        // qualified calls ask the base's check alone, without the window-system list.
        ResolveContext context{&m_layer, &display};
        GL::LoadFramebufferEntries(display.DisplayInterfaceOpenGL::HasExtension("GL_EXT_framebuffer_object"),
                                   display.DisplayInterfaceOpenGL::HasExtension("GL_EXT_framebuffer_blit"),
                                   &ResolveEntry, &context);
    }

    // ---- the base ----

    bool DisplayInterfaceOpenGL::FindWord(const char* extensions, const char* name)
    {
        // An empty name is refused because strstr finds it at every position, and the search could
        // step beyond the end of the text.
        if (!extensions || !name || !*name)
            return false;
        size_t length = std::strlen(name);
        // Accepts only whole words. Looking for GL_EXT_texture in "GL_EXT_texture3D
        // GL_EXT_texture", the first hit is followed by '3' and is rejected; the search goes on
        // one character later and accepts the second, which ends at the terminator.
        for (const char* at = std::strstr(extensions, name); at; at = std::strstr(at + 1, name))
        {
            bool starts = at == extensions || at[-1] == ' ';
            bool ends = at[length] == 0 || at[length] == ' ';
            if (starts && ends)
                return true;
        }
        return false;
    }

    bool DisplayInterfaceOpenGL::FindExtension(const char* extensions, const char* name) const
    {
        return FindWord(extensions, name);
    }

    bool DisplayInterfaceOpenGL::HasExtension(const char* name) const
    {
        // The function pointer is null until the libraries are loaded, and GL returns a null
        // string without a current context; FindWord answers false for null.
        const GL::GLubyte* text = GL::glGetString ? GL::glGetString(GL::GL_EXTENSIONS) : nullptr;
        return FindExtension(reinterpret_cast<const char*>(text), name);
    }

    // ---- the window-system layer ----

    DisplayInterfaceWGL::DisplayInterfaceWGL(DisplayOpenGL* display, HostWindow* window, AppCore* core,
                                             Platform::GLContext& layer)
        : m_display(display), m_window(window), m_core(core), m_layer(layer), m_library(layer)
    {
    }

    DisplayInterfaceWGL::~DisplayInterfaceWGL()
    {
        // The context has to be deleted through a library that is still loaded, so Shutdown comes
        // before Free.
        Shutdown();
        m_library.Free();
    }

    Platform::NativeWindow* DisplayInterfaceWGL::Native() const
    {
        // Null when there is no window or it no longer exists. The callers that need a window fail
        // on null; the mode changes pass it on to the layer.
        return m_window && m_window->Exists() ? &m_window->GetNative() : nullptr;
    }

    // Can be called more than once: the hook flag and the context pointer are cleared as they are
    // dealt with, so the destructor may follow an explicit call.
    void DisplayInterfaceWGL::Shutdown()
    {
        if (m_hooked && m_window)
            m_window->RemoveMessageHook(this);
        m_hooked = false;
        RestoreDisplayMode();
        if (m_context)
        {
            // The cached surface goes with the window's context.
            if (m_currentPBuffer)
                MakeCurrent(static_cast<PBufferData*>(nullptr));
            if (m_cachedPBuffer)
                DestroyPBuffer(m_cachedPBuffer);
            // The context is released from the thread before it is deleted. The surface above is
            // destroyed earlier because it needs the context.
            m_layer.MakeCurrent(nullptr, nullptr);
            m_layer.DeleteContext(m_context);
            m_context = nullptr;
        }
    }

    void* DisplayInterfaceWGL::AllocateVertexMemory(uint32_t size, int) { return m_layer.AllocateVertexMemory(size); }
    void DisplayInterfaceWGL::FreeVertexMemory(void* block) { m_layer.FreeVertexMemory(block); }

    // Gives the emulation level that IsHiddenByEmulation takes: 2 or 1 for the two known texts, 0
    // for any other text, a missing option or null options.
    int DisplayInterfaceWGL::ReadEmulation(const Options* options)
    {
        TextBuffer value;
        if (!options || !options->GetText("Emulate", value))
            return 0;
        if (CompareNoCase(value.Text(), "GeForce4") == 0)
            return 2;
        if (CompareNoCase(value.Text(), "GeForce3") == 0)
            return 1;
        return 0;
    }

    bool DisplayInterfaceWGL::IsHiddenByEmulation(int emulation, const char* name)
    {
        static const char* const kNewer[] = {
            "GL_ARB_fragment_program", "GL_EXT_blend_func_separate", "GL_EXT_stencil_two_side",
            "GL_NV_depth_bounds_test", "GL_NV_float_buffer",         "GL_NV_fragment_program",
            "GL_NV_half_float",        "GL_NV_primitive_restart",    "GL_NV_texture_expand_normal",
            "GL_NV_vertex_program2",   "WGL_NV_float_buffer",
        };
        // Levels 1 and 2 both hide the listed names; level 1 also hides GL_NV_texture_shader3.
        // Names are compared exactly, so GL_NV_texture_shader stays visible at both levels.
        if (emulation != 1 && emulation != 2)
            return false;
        for (const char* hidden : kNewer)
            if (std::strcmp(name, hidden) == 0)
                return true;
        return emulation == 1 && std::strcmp(name, "GL_NV_texture_shader3") == 0;
    }

    bool DisplayInterfaceWGL::FindExtension(const char* extensions, const char* name) const
    {
        // The null test must come first, because the emulation check compares the name with
        // strcmp.
        if (!name || IsHiddenByEmulation(m_emulation, name))
            return false;
        return FindWord(extensions, name);
    }

    // Composes the list anew on each call, separated by spaces as FindWord expects. The driver is
    // asked through the base's HasExtension: this class's own version calls this method and would
    // recurse without end.
    std::string DisplayInterfaceWGL::GetWindowSystemExtensions()
    {
        std::string served = "WGL_ARB_pixel_format";
        if (HasSwapControl())
            served += " WGL_EXT_swap_control";
        // Off-screen surfaces and saved regions are framebuffer objects; a surface drawn straight into a texture
        // attaches the texture, a depth texture included.
        if (DisplayInterfaceOpenGL::HasExtension("GL_EXT_framebuffer_object"))
        {
            served += " WGL_ARB_pbuffer WGL_ARB_render_texture";
            if (DisplayInterfaceOpenGL::HasExtension("GL_ARB_depth_texture"))
                served += " WGL_NV_render_depth_texture";
            if (DisplayInterfaceOpenGL::HasExtension("GL_EXT_framebuffer_blit"))
                served += " WGL_ARB_buffer_region";
        }
        return served;
    }

    bool DisplayInterfaceWGL::HasExtension(const char* name) const
    {
        if (DisplayInterfaceOpenGL::HasExtension(name))
            return true;
        // Without a context there is no window-system list. The cast is needed because composing
        // the list may store the swap-control answer.
        if (!m_context)
            return false;
        return FindExtension(const_cast<DisplayInterfaceWGL*>(this)->GetWindowSystemExtensions().c_str(), name);
    }

    bool DisplayInterfaceWGL::HasSwapControl()
    {
        if (!m_context)
            return false;
        // The layer is asked once and the answer kept, even across Shutdown. Before a context
        // exists the answer is false but not stored, so an early question doesn't fix it.
        if (!m_swapControlAsked)
        {
            m_swapControl = m_layer.HasSwapControl();
            m_swapControlAsked = true;
        }
        return m_swapControl;
    }

    bool DisplayInterfaceWGL::SetSwapInterval(int frames) { return m_layer.SetSwapInterval(frames); }

    bool DisplayInterfaceWGL::LoadLibraries(const Options* options)
    {
        // Read before anything is loaded, because FindExtension filters by this level.
        m_emulation = ReadEmulation(options);
        bool loaded = false;
        if (options)
        {
            TextBuffer glu;
            options->GetTextOr("GLULib", glu, kDefaultGLULib);
            TextBuffer gl;
            // A configured GL library is tried only if "GLLib" is given; "GLULib" alone has no
            // effect, since the fallback below uses the default names for both.
            if (options->GetText("GLLib", gl))
                loaded = m_library.Load(options, gl.Text(), glu.Text());
        }
        // A library that does not load falls back to the system's, with the system's GLU too.
        if (!loaded)
            loaded = m_library.Load(options, kDefaultGLLib, kDefaultGLULib);
        if (loaded)
            m_flags |= kLibrariesLoaded;
        return loaded;
    }

    bool DisplayInterfaceWGL::LoadExtensions(const Options* options)
    {
        if (!m_window || !m_context)
            return false;
        m_library.LoadExtensions(options, *this);
        // Both flags are cleared first so that a repeated call reflects the current context. With
        // "noRenderTexture" they stay clear and the call still succeeds.
        m_flags &= ~(kRenderTexture | kDepthRenderTexture);
        if (options && options->Has("noRenderTexture"))
            return true;
        if (HasExtension("WGL_ARB_render_texture"))
            m_flags |= kRenderTexture;
        if (HasExtension("WGL_NV_render_depth_texture"))
            m_flags |= kDepthRenderTexture;
        return true;
    }

    bool DisplayInterfaceWGL::QueryDesktopMode(DisplayMode& mode)
    {
        Platform::GLDisplayMode desktop;
        if (!m_layer.QueryDesktopMode(desktop))
            return false;
        // A refresh rate of 1 becomes 0; in Windows display settings both mean the display's
        // default rate.
        mode = {desktop.width, desktop.height, desktop.colourBits, desktop.refreshRate == 1 ? 0 : desktop.refreshRate};
        return true;
    }

    bool DisplayInterfaceWGL::EnumerateDisplayModes(std::vector<DisplayMode>& modes)
    {
        modes.clear();
        std::vector<Platform::GLDisplayMode> found;
        m_layer.EnumerateDisplayModes(found);
        // Modes below 16 colour bits are left out, and if nothing remains the result is false.
        for (const Platform::GLDisplayMode& m : found)
            if (m.colourBits >= 16)
                modes.push_back({m.width, m.height, m.colourBits, m.refreshRate});
        return !modes.empty();
    }

    bool DisplayInterfaceWGL::EnumeratePixelFormats(std::vector<DisplayPixelFormat>& formats, bool allowHardware,
                                                    bool)
    {
        formats.clear();
        m_candidates.clear();
        if (!m_layer.ProbePixelFormats(m_candidates))
            return false;
        // Every candidate is a full implementation (llvmpipe included): all count as hardware formats.
        if (allowHardware)
            for (size_t i = 0; i < m_candidates.size(); ++i)
            {
                const Platform::GLPixelFormat& c = m_candidates[i];
                DisplayPixelFormat f;
                // Formats are numbered from 1, so format n describes m_candidates[n - 1].
                // SetPixelFormat stores this number in m_pixelFormat.
                f.driverFormat = static_cast<uint32_t>(i + 1);
                f.driverData = 0;
                f.colourBits = c.colourBits;
                f.depthBits = c.depthBits;
                f.stencilBits = c.stencilBits;
                f.alphaBits = c.alphaBits;
                f.samples = c.samples;
                f.flags = 4;
                formats.push_back(f);
            }
        return !formats.empty();
    }

    bool DisplayInterfaceWGL::ChangeDisplayMode(const DisplayMode& mode)
    {
        Platform::GLDisplayMode wanted{mode.width, mode.height, mode.colourBits, mode.refreshRate};
        // On failure the window's context is made current again before false is returned; the
        // result of that attempt is ignored.
        if (m_layer.ChangeDisplayMode(Native(), &wanted))
            return true;
        DebugOutput("Failed to change display settings: Bad mode\n");
        MakeCurrent();
        return false;
    }

    // Passing no mode tells the layer to leave the changed mode. Shutdown and OnActivate both rely
    // on this.
    void DisplayInterfaceWGL::RestoreDisplayMode() { m_layer.ChangeDisplayMode(Native(), nullptr); }

    bool DisplayInterfaceWGL::MakeCurrent()
    {
        Platform::NativeWindow* native = Native();
        return native && m_context && m_layer.MakeCurrent(native, m_context);
    }

    bool DisplayInterfaceWGL::SetPixelFormat(const DisplayPixelFormat& format)
    {
        Platform::NativeWindow* native = Native();
        if (!native)
            return false;
        Platform::GLPixelFormat wanted;
        wanted.colourBits = format.colourBits;
        wanted.alphaBits = format.alphaBits;
        wanted.depthBits = format.depthBits;
        wanted.stencilBits = format.stencilBits;
        wanted.samples = format.samples;
        if (!m_layer.SetPixelFormat(*native, wanted))
            return false;
        // The context is created on the first successful format and reused by later calls.
        if (!m_context)
        {
            m_context = m_layer.CreateContext(*native, nullptr);
            if (!m_context)
                return false;
        }
        // If the context can't be made current it is deleted, even one from an earlier call, and
        // the null pointer lets the next call create a new one. The format number is stored only
        // after full success.
        if (!m_layer.MakeCurrent(native, m_context))
        {
            m_layer.DeleteContext(m_context);
            m_context = nullptr;
            return false;
        }
        m_pixelFormat = static_cast<int32_t>(format.driverFormat);
        return true;
    }

    bool DisplayInterfaceWGL::SwapBuffers()
    {
        Platform::NativeWindow* native = Native();
        return native && m_layer.SwapBuffers(*native);
    }

    void DisplayInterfaceWGL::AttachWindow()
    {
        if (!m_window)
            return;
        // The flag prevents a second hook and tells Shutdown that there is one to remove. The
        // pointer to this object identifies the hook there.
        if (!m_hooked)
            m_window->AddMessageHook(&DisplayInterfaceWGL::OnWindowMessage, this);
        m_hooked = true;
        if (m_window->IsVisible() && m_context)
            m_window->Show(true);
    }

    bool DisplayInterfaceWGL::OnWindowMessage(void* data, const HostMessage& message, int64_t&)
    {
        auto* self = static_cast<DisplayInterfaceWGL*>(data);
        // A minimised window's size is ignored, so the display keeps its last real one. The mask
        // undoes the sign: a width of 40000 reads as -25536 and comes back as 40000. For
        // activation, a low word of 0 means inactive and a non-zero high word means minimised. The
        // hook returns false for every message.
        if (message.message == Platform::kMsgSize && message.first != Platform::kSizeMinimised)
            self->m_display->SetClientSize(Platform::LowWordSigned(message.second) & 0xFFFF,
                                           Platform::HighWordSigned(message.second) & 0xFFFF);
        else if (message.message == Platform::kMsgActivate)
            self->OnActivate((message.first & 0xFFFF) == 0, (message.first >> 16 & 0xFFFF) != 0);
        return false;
    }

    // In full screen m_minimised means that the screen has been given up, even if the window was
    // only deactivated. Switching away gives inactive = true, minimised = false: the last
    // full-screen branch restores the desktop mode and sets it to 1. Coming back with both false
    // enters the first branch, which sets the display's mode again, moves the window to the origin
    // and clears it.
    void DisplayInterfaceWGL::OnActivate(bool inactive, bool minimised)
    {
        bool fullScreen = m_display->GetWindowState() == 2;
        if ((!inactive && !minimised) || m_minimised)
        {
            bool restored = false;
            // A message that is both inactive and minimised while the screen is already given up
            // must not take it back; it only stores the minimised state below.
            if (fullScreen && m_minimised && !(inactive && minimised))
            {
                const DisplayMode& mode = m_display->GetCurrentMode();
                Platform::GLDisplayMode wanted{mode.width, mode.height, mode.colourBits, mode.refreshRate};
                m_layer.ChangeDisplayMode(Native(), &wanted);
                m_window->Move(0, 0, mode.width, mode.height, true);
                if (minimised)
                    m_window->Show(true);
                restored = true;
            }
            // After a restore the flag is 0 even if the message said minimised, because the window
            // has just been shown again.
            m_minimised = restored ? 0 : minimised;
        }
        else if (fullScreen)
        {
            // A window already minimised by the message needs no Show call; the desktop mode is
            // restored either way.
            if (!minimised && m_window)
                m_window->Show(false);
            RestoreDisplayMode();
            m_minimised = 1;
        }
        else
            m_minimised = minimised;
    }
}
