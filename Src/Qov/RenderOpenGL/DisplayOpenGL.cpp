/*
 * Drives OpenGL's fixed-function pipeline for the renderer: small engine indices, colours and
 * matrices come in, and GL calls go out. Initialise creates the window-system interface and loads
 * the libraries; Open then needs that interface, and readies extensions, back ends and default
 * state in a fixed order. Mode, pixel format and swap requests go through m_interface, while
 * render state goes straight to GL. GLDisplayContext shadows matrices, lights, the material and
 * texture units, so redundant calls can be skipped and matrices read back without asking GL. The
 * shadow holds only while GL is changed through these methods. Matrix loads expect GL_MODELVIEW to
 * be the selected matrix mode, so each method that selects another mode puts it back.
 */
#include "Qov/RenderOpenGL/DisplayOpenGL.h"

#include "Qov/KernelResources/PixelBuffer.h"
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Run/HostWindow.h"
#include "Qov/KernelStandard/Run/Log.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/Platform/GLContext.h"
#include "Qov/RenderOpenGL/DisplayInterfaceWGL.h"
#include "Qov/RenderOpenGL/DisplayTextureOpenGL.h"
#include "Qov/RenderOpenGL/GLEntryPoints.h"
#include "Qov/RenderOpenGL/VertexBufferManagerOpenGL.h"
#include "Qov/RenderSystem/DisplayTexture.h"

#include <algorithm>
#include <cstring>

namespace Qov
{
    namespace
    {
        // One flag shared by the displays of the process, not a member: Open clears it when the
        // option "noDrawComplete" is present, and opening another display without that option does
        // not set it again.
        bool g_drawComplete = true;

        // The engine's order differs from GL's own numbering: index 2 is less-or-equal and 3 is
        // equal, while GL numbers equal first. The lookup therefore cannot be replaced by adding
        // the index to GL_NEVER.
        constexpr GL::GLenum kComparisons[8] = {GL::GL_NEVER, GL::GL_LESS, GL::GL_LEQUAL, GL::GL_EQUAL,
                                            GL::GL_GEQUAL, GL::GL_GREATER, GL::GL_NOTEQUAL, GL::GL_ALWAYS};
        // Starting values only. The constructor copies them into m_stencilOps, and
        // StencilOperation reads that copy, so a change to one display's operations leaves this
        // table alone.
        constexpr GL::GLenum kStencilOps[8] = {GL::GL_KEEP, GL::GL_ZERO, GL::GL_REPLACE, GL::GL_INCR,
                                           GL::GL_DECR, GL::GL_INCR_WRAP_EXT, GL::GL_DECR_WRAP_EXT, GL::GL_INVERT};
        // Not interchangeable with the destination table: indices 2 and 3 mean the destination
        // colour here but the source colour there, and index 8 exists only for sources. Indices 0,
        // 1 and 4 to 7 agree in both.
        constexpr GL::GLenum kBlendSources[9] = {GL::GL_ZERO,      GL::GL_ONE,           GL::GL_DST_COLOR,
                                             GL::GL_ONE_MINUS_DST_COLOR, GL::GL_SRC_ALPHA, GL::GL_ONE_MINUS_SRC_ALPHA,
                                             GL::GL_DST_ALPHA, GL::GL_ONE_MINUS_DST_ALPHA, GL::GL_SRC_ALPHA_SATURATE};
        constexpr GL::GLenum kBlendDestinations[8] = {GL::GL_ZERO,      GL::GL_ONE,           GL::GL_SRC_COLOR,
                                                  GL::GL_ONE_MINUS_SRC_COLOR, GL::GL_SRC_ALPHA, GL::GL_ONE_MINUS_SRC_ALPHA,
                                                  GL::GL_DST_ALPHA, GL::GL_ONE_MINUS_DST_ALPHA};
        constexpr GL::GLenum kBlendEquations[5] = {GL::GL_FUNC_ADD, GL::GL_FUNC_SUBTRACT, GL::GL_FUNC_REVERSE_SUBTRACT, GL::GL_MIN,
                                               GL::GL_MAX};
        // Entry 0 is a placeholder, not a GL mode; SetFogMode turns fog off for 0 before it looks
        // anything up.
        constexpr GL::GLenum kFogModes[4] = {0, GL::GL_LINEAR, GL::GL_EXP, GL::GL_EXP2};
        // Modes 0 and 1 both mean no generation, and SetTexCoordGen handles them before the
        // lookup, so the two zeros are not sent to GL for them.
        constexpr GL::GLenum kTexGenModes[5] = {0, 0, GL::GL_SPHERE_MAP, GL::GL_NORMAL_MAP_ARB, GL::GL_REFLECTION_MAP_ARB};
        constexpr GL::GLenum kPolygonOffsetModes[3] = {GL::GL_POLYGON_OFFSET_POINT, GL::GL_POLYGON_OFFSET_LINE,
                                                   GL::GL_POLYGON_OFFSET_FILL};

        // Out-of-range indices take the table's first entry rather than read past it.
        template <size_t N>
        GL::GLenum Pick(const GL::GLenum (&table)[N], int index)
        {
            // The sign is tested before the cast, since a negative index would turn into a huge
            // size_t. As an example, index 8 is valid for kBlendSources but falls back to GL_ZERO
            // in kBlendDestinations, which has eight entries.
            return index >= 0 && static_cast<size_t>(index) < N ? table[index] : table[0];
        }

        // Any face other than 0 means the back face.
        GL::GLenum Face(int face) { return face == 0 ? GL::GL_FRONT : GL::GL_BACK; }

        uint32_t ColourChannel(float value)
        {
            // The clamp keeps the result within one byte, so PackColour can combine the shifted
            // channels without one spilling into the next. The conversion truncates: 0.5 gives
            // 127.5 and so 127, and only 1.0 or more gives 255.
            float c = std::clamp(value, 0.0f, 1.0f);
            return static_cast<uint32_t>(c * 255.0f);
        }

        bool SameColour(const Colour& a, const Colour& b) { return a == b; }
    }

    bool DisplayOpenGL::DrawCompleteNotifications() { return g_drawComplete; }

    // ---- the per-context cache ----

    void GLDisplayContext::Initialise(Display* display, int textureUnits, bool apply)
    {
        // Rebuilds the shadow state without a GL call of its own. GL is reached only through
        // ResetState, when apply is set.
        initialised = 1;
        int lightCount = std::max(0, display->GetLightCount());
        lights.assign(static_cast<size_t>(lightCount), DisplayLight());
        // The first SetLight after this finds every parameter changed.
        for (DisplayLight& light : lights)
        {
            // These fills run over neighbouring members: three colours from ambient, two vectors
            // from position and six floats from constantAttenuation. Moving or inserting members
            // in DisplayLight would make them overwrite the wrong fields or miss some. The byte
            // pattern gives a tiny negative float, which a real light parameter is not expected to
            // equal.
            std::memset(static_cast<void*>(&light.ambient), 165, sizeof(Colour) * 3);
            std::memset(static_cast<void*>(&light.position), 165, sizeof(Vector3) * 2);
            std::memset(&light.constantAttenuation, 165, sizeof(float) * 6);
        }
        // The same trick for the material: the first SetMaterial finds its values different from
        // the cache and sends them.
        std::memset(static_cast<void*>(&materialCache), 165, sizeof materialCache);
        // At least one unit is kept even when textureUnits is 0, so unit 0 is a valid index into
        // the per-unit arrays.
        size_t units = static_cast<size_t>(std::max(1, textureUnits));
        textureMatrices.assign(units, Matrix4());
        texGenModes.assign(units, 0);
        enabledTargets.assign(units, 0);
        clientArrayMask = 0;
        // Nothing is sent to GL here, so this relies on GL having unit 0 selected, as a new
        // context does. A following SetActiveTextureUnit(0) is skipped on the strength of this
        // value.
        activeUnit = activeClientUnit = 0;
        currentVertexProgram = currentTextureCombiner = nullptr;
        if (apply)
            display->ResetState(this, false, true, nullptr);
    }

    // ---- lifecycle ----

    DisplayOpenGL::DisplayOpenGL() : DisplayOpenGL(Platform::SystemGLContext()) {}

    DisplayOpenGL::DisplayOpenGL(Platform::GLContext& layer) : Display(false), m_layer(layer)
    {
        // All three pointers start on one object. m_windowGLContext is the owning one, which the
        // destructor deletes; m_glContext and m_context give typed and base-class access to the
        // context in use.
        m_glContext = m_windowGLContext = new GLDisplayContext();
        m_context = m_glContext;
        for (int i = 0; i < 8; ++i)
            m_stencilOps[i] = kStencilOps[i];
    }

    DisplayOpenGL::~DisplayOpenGL()
    {
        // Leaving the render target comes first, while the interface, the textures and the
        // contexts still exist.
        if (m_renderTarget)
            SetRenderTarget(nullptr, 0);
        // Textures may outlive the display (held by materials or resources): they let go of it now.
        DisplayTextureOpenGL::DetachDisplay(this);
        // Device objects and vertex types go before the interface, because the interface holds the
        // rendering context and the GL library that their release may need.
        ReleaseDeviceObjects();
        ReleaseVertexTypes();
        // Cleared because it points at an object about to be deleted, and the base class
        // destructor still runs after this one.
        m_context = nullptr;
        delete m_windowGLContext;
        m_glContext = m_windowGLContext = nullptr;
        delete m_interface;
        m_interface = nullptr;
    }

    void DisplayOpenGL::ReleaseDeviceObjects()
    {
        if (m_vertexBufferManager)
        {
            // A manager that is a plugin instance is given back through its own Release; any other
            // is deleted directly. The pointer is cleared afterwards, so a second call does
            // nothing.
            if (auto* plugin = dynamic_cast<PluginInstance*>(m_vertexBufferManager))
                plugin->Release();
            else
                delete m_vertexBufferManager;
            m_vertexBufferManager = nullptr;
        }
    }

    bool DisplayOpenGL::Fail(const char* step)
    {
        // Stores the step's name for later queries, logs it, and returns false so that callers can
        // fail and report in one return statement.
        m_failedStep = step;
        Log::Print(Log::GetSource("OpenGL"), "The OpenGL display cannot open: %s\n", step);
        return false;
    }

    bool DisplayOpenGL::Initialise(AppCore* core)
    {
        m_failedStep.clear();
        Display::Initialise(core);
        // A repeated call keeps the interface it finds and succeeds. Whether that interface has
        // its libraries is not judged here: Open tests kLibrariesLoaded for it.
        if (m_interface)
            return true;
        if (!m_layer.IsAvailable())
            return Fail("window system");
        m_interface = new DisplayInterfaceWGL(this, m_hostWindow, core, m_layer);
        if (!m_interface->LoadLibraries(core ? core->options : nullptr))
            return Fail("library");
        return true;
    }

    bool DisplayOpenGL::IsSupported(AppCore*) { return true; }
    const char* DisplayOpenGL::GetApiName() const { return "OpenGL"; }

    void DisplayOpenGL::ReadRenderOptions(const Options* options)
    {
        // Without options both flags keep their present values. EnumeratePixelFormats hands them
        // on to the interface as the filter for hardware and software formats.
        if (!options)
            return;
        options->GetBool("AllowHardwareRender", m_allowHardware, true);
        options->GetBool("AllowSoftwareRender", m_allowSoftware, false);
    }

    bool DisplayOpenGL::Open(const Options* options)
    {
        // No interface means Initialise failed or has not run. The step it recorded is reported
        // again, or "library" when none was. The temporary string keeps the name in separate
        // storage while Fail assigns to m_failedStep.
        if (!m_interface)
            return Fail(m_failedStep.empty() ? "library" : std::string(m_failedStep).c_str());
        m_failedStep.clear();
        if (!(m_interface->GetFlags() & DisplayInterfaceWGL::kLibrariesLoaded))
            return Fail("library");
        if (options && options->Has("noDrawComplete"))
            g_drawComplete = false;
        ReadRenderOptions(options);
        if (!m_hostWindow)
            return Fail("window");
        // The mode and pixel format methods further down only store the name of a failed step and
        // do not log it. If one is stored by the time the base class gives up, Fail logs that
        // name; otherwise the step is called "window".
        if (!Display::Open(options))
            return Fail(m_failedStep.empty() ? "window" : std::string(m_failedStep).c_str());
        // The order from here on matters: the window is attached, then extensions are loaded, then
        // capabilities are evaluated, and only then are the caches sized and the back ends chosen.
        m_interface->AttachWindow();
        if (!m_interface->LoadExtensions(options))
            return Fail("extensions");
        if (!EvaluateCapabilities(options))
            return Fail("vertex buffer manager");
        // Passing false leaves out the state reset, because ResetState is called below, once the
        // program and combiner back ends have been decided.
        m_glContext->Initialise(this, m_textureUnits, false);
        // A missing back end is not fatal. The feature is marked unavailable and the display opens
        // without it.
        if (m_vertexProgramsAvailable && !ChooseVertexProgramBackEnd(options))
            m_vertexProgramsAvailable = 0;
        if (!ChooseTextureCombinerBackEnd(options))
            m_textureCombinersAvailable = 0;
        ResetState(m_context, true, true, options);
        // GL starts light 0 with white diffuse and specular, unlike its other lights, which start
        // black. This makes light 0 start like the rest.
        const GL::GLfloat black[4] = {0, 0, 0, 0};
        GL::glLightfv(GL::GL_LIGHT0, GL::GL_DIFFUSE, black);
        GL::glLightfv(GL::GL_LIGHT0, GL::GL_SPECULAR, black);
        GL::glGenTextures(1, &m_whiteTexture);
        GL::glBindTexture(GL::GL_TEXTURE_2D, m_whiteTexture);
        const GL::GLubyte white[3] = {255, 255, 255};
        GL::glTexImage2D(GL::GL_TEXTURE_2D, 0, GL::GL_RGB, 1, 1, 0, GL::GL_RGB, GL::GL_UNSIGNED_BYTE, white);
        if (m_swapControl && options && options->Has("vSync"))
        {
            // The option without a value means an interval of 1; with a value, that number is
            // used. The interval is remembered only when the interface accepts it, since mode
            // changes send the remembered one again.
            int interval = 1;
            TextBuffer value;
            options->GetText("vSync", value);
            if (value.Length() > 0)
                options->GetInt("vSync", interval, 1);
            if (m_interface->SetSwapInterval(interval))
                m_swapInterval = interval;
        }
        return true;
    }

    // ---- window and modes ----

    bool DisplayOpenGL::GetDesktopMode()
    {
        // Like the three methods that follow, this records the step's name on failure without
        // logging, and leaves the report to Open. A missing interface counts as a failure.
        if (!m_interface || !m_interface->QueryDesktopMode(m_desktopMode))
        {
            m_failedStep = "desktop mode";
            return false;
        }
        return true;
    }

    bool DisplayOpenGL::EnumerateDisplayModes()
    {
        if (!m_interface || !m_interface->EnumerateDisplayModes(m_displayModes))
        {
            m_failedStep = "display modes";
            return false;
        }
        return true;
    }

    bool DisplayOpenGL::EnumeratePixelFormats()
    {
        if (!m_interface || !m_interface->EnumeratePixelFormats(m_pixelFormats, m_allowHardware, m_allowSoftware))
        {
            m_failedStep = "pixel format";
            return false;
        }
        return true;
    }

    bool DisplayOpenGL::ApplyDisplayMode(const DisplayMode& mode)
    {
        if (!m_interface || !m_interface->ChangeDisplayMode(mode))
        {
            m_failedStep = "display mode";
            return false;
        }
        // Recorded only after the change succeeded, because the full-screen and windowed switches
        // use m_currentMode as the mode to go back to.
        m_currentMode = mode;
        // The swap interval is sent again after a mode change. A negative m_swapInterval means
        // there is none to send.
        if (m_swapInterval >= 0)
            m_interface->SetSwapInterval(m_swapInterval);
        return true;
    }

    bool DisplayOpenGL::SetPixelFormat(const DisplayPixelFormat& format)
    {
        if (!m_interface || !m_interface->SetPixelFormat(format))
        {
            m_failedStep = "pixel format";
            return false;
        }
        // The stencil depth is read from GL rather than from the requested format, as the format
        // obtained may differ. This needs the context made for the format to be current. The
        // result decides whether the stencil methods act at all: with 0 bits they return early.
        GL::GLint bits = 0;
        GL::glGetIntegerv(GL::GL_STENCIL_BITS, &bits);
        m_stencilBuffer = bits >= 1;
        m_stencilBits = bits >= 1 ? bits : 0;
        return true;
    }

    bool DisplayOpenGL::SwitchToWindowed(const DisplayRect& window)
    {
        // A window inside a parent window is never switched, here or in SwitchToFullScreen.
        if (!m_hostWindow || !m_interface || m_hostWindow->GetParent())
            return false;
        // State 2 is full screen with a changed display mode. The switch keeps the pixel format,
        // so the desktop must have the same colour depth as the current mode.
        if (m_windowState == 2 && m_desktopMode.colourBits != m_currentMode.colourBits)
            return false;
        int frameWidth = 0, frameHeight = 0;
        m_hostWindow->GetFrameSize(window.width, window.height, true, frameWidth, frameHeight);
        // The test uses the outer size, borders included. On a 1024x768 desktop, a frame 1026 wide
        // is refused even if its client area would fit. Some part must also stay on the desktop: a
        // frame 200 wide at x = -200 is refused because 200 - 200 is 0, while x = -199 leaves one
        // column showing and passes.
        if (frameWidth > m_desktopMode.width || frameHeight > m_desktopMode.height || window.x >= m_desktopMode.width ||
            window.y >= m_desktopMode.height || frameWidth + window.x <= 0 || frameHeight + window.y <= 0)
            return false;
        bool fullScreen = m_windowState == 2;
        if (fullScreen)
        {
            if (m_desktopMode.colourBits < 16)
                return false;
            // The desktop mode comes back before the window changes its style. m_windowState and
            // m_currentMode stay untouched until the move succeeds, so the failure paths below can
            // still use them to return to full screen.
            m_interface->RestoreDisplayMode();
        }
        // A state that is neither 0 nor 2 also leaves the full-screen style, but has no display
        // mode to restore.
        if (m_windowState != 0 && !m_hostWindow->SetFullscreen(false))
        {
            if (fullScreen)
                m_interface->ChangeDisplayMode(m_currentMode);
            return false;
        }
        if (m_hostWindow->Move(window.x, window.y, window.width, window.height, true))
        {
            m_windowState = 0;
            // The window now shares the desktop, so the desktop's mode is the one in force.
            m_currentMode = m_desktopMode;
            if (m_swapInterval >= 0)
                m_interface->SetSwapInterval(m_swapInterval);
            return true;
        }
        // Undoes the earlier steps in reverse purpose: first the old full-screen mode is set
        // again, then the window's full-screen style. The method reports false with the recorded
        // state unchanged.
        if (fullScreen)
            m_interface->ChangeDisplayMode(m_currentMode);
        if (m_windowState != 0)
            m_hostWindow->SetFullscreen(true);
        return false;
    }

    bool DisplayOpenGL::SwitchToFullScreen(const DisplayMode& mode)
    {
        // The colour depth must match the current mode, because the window keeps its pixel format
        // across the switch.
        if (!m_hostWindow || !m_interface || m_hostWindow->GetParent() || mode.colourBits != m_currentMode.colourBits)
            return false;
        if (!m_interface->ChangeDisplayMode(mode))
            return false;
        // Kept to decide how much a failed move has to undo. Only a window coming from state 0
        // needs its style changed, both here and on the way back.
        int previousState = m_windowState;
        if (previousState == 0 && !m_hostWindow->SetFullscreen(true))
        {
            m_interface->RestoreDisplayMode();
            return false;
        }
        if (m_hostWindow->Move(0, 0, mode.width, mode.height, true))
        {
            m_windowState = 2;
            m_currentMode = mode;
            if (m_swapInterval >= 0)
                m_interface->SetSwapInterval(m_swapInterval);
            return true;
        }
        // From windowed, both the style and the mode are undone. From full screen, the earlier
        // mode is set again, which m_currentMode still holds. From any other state only the
        // desktop mode is restored, as the style was not changed.
        if (previousState == 0)
        {
            m_hostWindow->SetFullscreen(false);
            m_interface->RestoreDisplayMode();
        }
        else if (previousState == 2)
            m_interface->ChangeDisplayMode(m_currentMode);
        else
            m_interface->RestoreDisplayMode();
        return false;
    }

    bool DisplayOpenGL::SetSwapInterval(int interval)
    {
        // Intervals above 4 are refused, as is every interval when the interface has no swap
        // control. The value stored below is the one that later mode switches send again.
        if (!m_interface || !m_interface->HasSwapControl() || interval > 4)
            return false;
        m_interface->SetSwapInterval(interval);
        m_swapInterval = interval;
        return true;
    }

    bool DisplayOpenGL::SetMultiSample(int) { return false; }

    // ---- frames ----

    void DisplayOpenGL::BeginFrame(float dt)
    {
        Display::BeginFrame(dt);
        // With m_swapAtStart the picture of the previous frame is shown here instead of in
        // EndFrame, so a frame is swapped in one of the two places and not in both. The counter
        // test holds the swap back until there is an earlier frame to show. A minimised window is
        // not swapped.
        if (m_swapAtStart && m_frameCounter > 1 && m_interface && !m_interface->IsMinimised())
            m_interface->SwapBuffers();
    }

    void DisplayOpenGL::EndFrame(float)
    {
        if (!m_interface)
            return;
        if (m_swapAtStart || m_interface->IsMinimised())
            return;
        m_interface->SwapBuffers();
    }

    // ---- textures ----

    void DisplayOpenGL::SetActiveTextureUnit(int unit)
    {
        // Apart from saving a call, this means that code staying on unit 0 does not reach the
        // multitexture entry point. Anything that selects a unit directly through GL must also
        // update activeUnit, or a later call here is skipped wrongly.
        if (unit == m_glContext->activeUnit)
            return;
        GL::glActiveTextureARB(GL::GL_TEXTURE0_ARB + static_cast<GL::GLenum>(unit));
        m_glContext->activeUnit = unit;
    }

    void DisplayOpenGL::SetClientTextureUnit(int unit)
    {
        // The client unit, which selects the texture coordinate array being set up, is separate
        // from the active unit in GL and so has its own cached value.
        if (unit == m_glContext->activeClientUnit)
            return;
        GL::glClientActiveTextureARB(GL::GL_TEXTURE0_ARB + static_cast<GL::GLenum>(unit));
        m_glContext->activeClientUnit = unit;
    }

    void DisplayOpenGL::EnableTextureTarget(uint32_t target)
    {
        GLDisplayContext& c = *m_glContext;
        size_t unit = static_cast<size_t>(std::max(0, c.activeUnit));
        if (unit >= c.enabledTargets.size())
            return;
        uint32_t current = c.enabledTargets[unit];
        // The skip needs the same target and unchanged texturing switches, because the same
        // request can have a different outcome once texturing is allowed or forbidden.
        if (target == current && m_lastTexturingAllowed == m_texturingAllowed && m_lastTexturing == c.texturing)
            return;
        // The old target is turned off first, so the unit has one target enabled at most. Going
        // from 2D to a cube map disables 2D, enables the cube target and records it. When
        // texturing is off, the old target is still disabled and the record stays 0.
        if (current)
            GL::glDisable(current);
        c.enabledTargets[unit] = 0;
        if (c.texturing && m_texturingAllowed && target)
        {
            GL::glEnable(target);
            c.enabledTargets[unit] = target;
        }
        m_lastTexturingAllowed = m_texturingAllowed;
        m_lastTexturing = c.texturing;
    }

    void DisplayOpenGL::EnableTexture(bool on)
    {
        SetActiveTextureUnit(0);
        if (on)
        {
            // A target already recorded for unit 0 is kept. Turning texturing off records 0, so
            // turning it on after that selects the 2D target.
            uint32_t recorded = m_glContext->enabledTargets.empty() ? 0 : m_glContext->enabledTargets[0];
            EnableTextureTarget(recorded ? recorded : GL::GL_TEXTURE_2D);
        }
        else
            EnableTextureTarget(0);
    }

    // Binds the 1x1 white texture rather than none, so a unit that stays enabled samples plain
    // white. The unit given remains the active one.
    void DisplayOpenGL::UnbindTexture(int unit)
    {
        SetActiveTextureUnit(unit);
        EnableTextureTarget(GL::GL_TEXTURE_2D);
        GL::glBindTexture(GL::GL_TEXTURE_2D, m_whiteTexture);
    }

    DisplayTexture* DisplayOpenGL::CreateTexture() { return new DisplayTextureOpenGL(this); }

    int DisplayOpenGL::GetTextureUnitCount() const { return m_capabilities[1] ? m_textureUnits : 1; }

    // ---- render state ----

    void DisplayOpenGL::Clear(uint32_t flags)
    {
        // The bits are collected so that the buffers are cleared in one glClear. GL applies the
        // write masks and the scissor rectangle to a clear, so a masked buffer is not cleared
        // fully. A stencil request is dropped when there is no stencil buffer.
        GL::GLbitfield bits = 0;
        if (flags & kClearColour)
            bits |= GL::GL_COLOR_BUFFER_BIT;
        if (flags & kClearDepth)
            bits |= GL::GL_DEPTH_BUFFER_BIT;
        if ((flags & kClearStencil) && m_stencilBuffer)
            bits |= GL::GL_STENCIL_BUFFER_BIT;
        if (bits)
            GL::glClear(bits);
    }

    void DisplayOpenGL::SetWriteMask(int kind, uint32_t value)
    {
        // For kind 1 the bits from 0 up are red, green, blue and alpha: 7 writes colour but leaves
        // alpha alone. Kind 2 is depth, where any non-zero value allows writing, and kind 4 is the
        // stencil bit mask.
        if (kind == 1)
            GL::glColorMask(value & 1, value >> 1 & 1, value >> 2 & 1, value >> 3 & 1);
        else if (kind == 2)
            GL::glDepthMask(value != 0);
        else if (kind == 4 && m_stencilBuffer)
        {
            // With the two-sided extension glStencilMask changes only the selected face, so the
            // front face is selected first. SetStencilWriteMask is the way to reach the back face.
            if (m_twoSidedStencil)
                GL::glActiveStencilFaceEXT(GL::GL_FRONT);
            GL::glStencilMask(value);
        }
    }

    void DisplayOpenGL::SetClearColour(const Colour& c) { GL::glClearColor(c.r, c.g, c.b, c.a); }
    void DisplayOpenGL::SetClearDepth(float depth) { GL::glClearDepth(std::clamp(depth, 0.0f, 1.0f)); }

    void DisplayOpenGL::SetClearStencil(int32_t value)
    {
        if (m_stencilBuffer)
            GL::glClearStencil(value);
    }

    static void Toggle(GL::GLenum capability, bool on)
    {
        if (on)
            GL::glEnable(capability);
        else
            GL::glDisable(capability);
    }

    void DisplayOpenGL::EnableDepthTest(bool on) { Toggle(GL::GL_DEPTH_TEST, on); }
    void DisplayOpenGL::SetDepthFunc(int function) { GL::glDepthFunc(Pick(kComparisons, function)); }
    void DisplayOpenGL::EnableDepthClamp(bool on) { Toggle(GL::GL_DEPTH_CLAMP_NV, on); }
    void DisplayOpenGL::EnableAlphaTest(bool on) { Toggle(GL::GL_ALPHA_TEST, on); }
    void DisplayOpenGL::SetAlphaFunc(int function, float reference) { GL::glAlphaFunc(Pick(kComparisons, function), reference); }
    void DisplayOpenGL::EnableBlend(bool on) { Toggle(GL::GL_BLEND, on); }

    void DisplayOpenGL::SetBlendFunc(int source, int destination)
    {
        GL::glBlendFunc(Pick(kBlendSources, source), Pick(kBlendDestinations, destination));
    }

    void DisplayOpenGL::SetBlendEquation(int equation) { GL::glBlendEquation(Pick(kBlendEquations, equation)); }
    void DisplayOpenGL::EnableLighting(bool on) { Toggle(GL::GL_LIGHTING, on); }
    void DisplayOpenGL::EnableScissor(bool on) { Toggle(GL::GL_SCISSOR_TEST, on); }
    void DisplayOpenGL::SetScissor(const DisplayRect& r) { GL::glScissor(r.x, r.y, r.width, r.height); }
    void DisplayOpenGL::SetViewport(const DisplayRect& r) { GL::glViewport(r.x, r.y, r.width, r.height); }
    void DisplayOpenGL::EnableMultiSample(bool on) { Toggle(GL::GL_MULTISAMPLE_ARB, on); }
    void DisplayOpenGL::EnableVertexWeighting(bool on) { Toggle(GL::GL_VERTEX_WEIGHTING_EXT, on); }
    void DisplayOpenGL::SetWireframe(bool on) { GL::glPolygonMode(GL::GL_FRONT_AND_BACK, on ? GL::GL_LINE : GL::GL_FILL); }
    void DisplayOpenGL::SetPolygonOffset(float factor, float units) { GL::glPolygonOffset(factor, units); }

    void DisplayOpenGL::EnablePolygonOffset(int which, bool on)
    {
        // 0, 1 and 2 select points, lines and fills, and 5 switches all three together. Other
        // values are ignored.
        if (which >= 0 && which <= 2)
            Toggle(kPolygonOffsetModes[which], on);
        else if (which == 5)
            for (GL::GLenum mode : kPolygonOffsetModes)
                Toggle(mode, on);
    }

    void DisplayOpenGL::SetCullMode(int mode)
    {
        if (mode == 1 || mode == 2)
        {
            // The culled side is not set here, so GL's default of culling back faces is relied on,
            // and the mode instead chooses the winding that counts as front. Mode 1 therefore
            // drops clockwise faces, mode 2 counter-clockwise ones, and any other mode culls
            // nothing.
            GL::glEnable(GL::GL_CULL_FACE);
            GL::glFrontFace(mode == 1 ? GL::GL_CCW : GL::GL_CW);
        }
        else
            GL::glDisable(GL::GL_CULL_FACE);
    }

    void DisplayOpenGL::SetColourMaterial(int mode)
    {
        static constexpr GL::GLenum kModes[6] = {0, GL::GL_AMBIENT, GL::GL_DIFFUSE, GL::GL_SPECULAR, GL::GL_EMISSION,
                                             GL::GL_AMBIENT_AND_DIFFUSE};
        if (mode == 0)
        {
            GL::glDisable(GL::GL_COLOR_MATERIAL);
            return;
        }
        // The tracked property is chosen before tracking is enabled. Once enabled, GL copies the
        // current colour into the tracked property at once, so the reverse order could overwrite a
        // property that was not meant.
        if (mode >= 1 && mode <= 5)
            GL::glColorMaterial(GL::GL_FRONT_AND_BACK, kModes[mode]);
        GL::glEnable(GL::GL_COLOR_MATERIAL);
    }

    void DisplayOpenGL::SetFogMode(int mode)
    {
        if (mode == 0)
        {
            GL::glDisable(GL::GL_FOG);
            return;
        }
        GL::glEnable(GL::GL_FOG);
        GL::glFogi(GL::GL_FOG_MODE, static_cast<GL::GLint>(Pick(kFogModes, mode)));
    }

    void DisplayOpenGL::SetFogDensity(float density) { GL::glFogf(GL::GL_FOG_DENSITY, density); }

    void DisplayOpenGL::SetFogRange(float start, float end)
    {
        GL::glFogf(GL::GL_FOG_START, start);
        GL::glFogf(GL::GL_FOG_END, end);
    }

    // GL reads four floats starting at r, so Colour must keep r, g, b and a next to each other in
    // that order. The light and material calls depend on the same layout.
    void DisplayOpenGL::SetFogColour(const Colour& colour) { GL::glFogfv(GL::GL_FOG_COLOR, &colour.r); }

    uint32_t DisplayOpenGL::StencilOperation(int op) const
    {
        return op >= 0 && op < 8 ? m_stencilOps[op] : m_stencilOps[0];
    }

    bool DisplayOpenGL::EnableStencil(bool test, bool twoSided)
    {
        if (!m_stencilBuffer)
            return false;
        if (test)
        {
            GL::glEnable(GL::GL_STENCIL_TEST);
            if (m_twoSidedStencil)
                Toggle(GL::GL_STENCIL_TEST_TWO_SIDE_EXT, twoSided);
        }
        else
        {
            // Two-sided testing is switched off together with the main test, so it cannot linger
            // into a later one-sided use.
            GL::glDisable(GL::GL_STENCIL_TEST);
            if (m_twoSidedStencil)
                GL::glDisable(GL::GL_STENCIL_TEST_TWO_SIDE_EXT);
        }
        return true;
    }

    void DisplayOpenGL::SetStencilWriteMask(int face, uint32_t mask)
    {
        if (!m_stencilBuffer)
            return;
        // The stencil calls act on whichever face was selected last, and that selection persists
        // in GL. Each setter therefore selects its face immediately before it sets anything.
        GL::glActiveStencilFaceEXT(Face(face));
        GL::glStencilMask(mask);
    }

    void DisplayOpenGL::SetStencilFunc(int face, int function, int32_t reference, uint32_t mask)
    {
        if (!m_stencilBuffer)
            return;
        GL::glActiveStencilFaceEXT(Face(face));
        GL::glStencilFunc(Pick(kComparisons, function), reference, mask);
    }

    void DisplayOpenGL::SetStencilOp(int face, int fail, int depthFail, int pass)
    {
        if (!m_stencilBuffer)
            return;
        GL::glActiveStencilFaceEXT(Face(face));
        GL::glStencilOp(StencilOperation(fail), StencilOperation(depthFail), StencilOperation(pass));
    }

    void DisplayOpenGL::SetStencil(int face, int function, int32_t reference, uint32_t mask, int fail, int depthFail,
                                   int pass)
    {
        if (!m_stencilBuffer)
            return;
        GL::glActiveStencilFaceEXT(Face(face));
        GL::glStencilFunc(Pick(kComparisons, function), reference, mask);
        GL::glStencilOp(StencilOperation(fail), StencilOperation(depthFail), StencilOperation(pass));
    }

    bool DisplayOpenGL::HasStencil() const { return m_stencilBuffer; }

    void DisplayOpenGL::SetClipPlane(int index, const Matrix4& matrix, const float plane[4])
    {
        // GL transforms a clip plane by the modelview matrix in force when it is specified. The
        // given matrix is loaded just for that moment, and the push and pop bring the previous one
        // back, so the cached world matrix stays true.
        GL::glPushMatrix();
        GL::glLoadMatrixf(matrix.m);
        const GL::GLdouble values[4] = {plane[0], plane[1], plane[2], plane[3]};
        GL::glClipPlane(GL::GL_CLIP_PLANE0 + static_cast<GL::GLenum>(index), values);
        GL::glPopMatrix();
    }

    void DisplayOpenGL::EnableClipPlane(int index, bool on) { Toggle(GL::GL_CLIP_PLANE0 + static_cast<GL::GLenum>(index), on); }

    void DisplayOpenGL::SetTexCoordGen(int unit, int mode, int count)
    {
        static constexpr GL::GLenum kCoordinates[4] = {GL::GL_S, GL::GL_T, GL::GL_R, GL::GL_Q};
        static constexpr GL::GLenum kGenerate[4] = {GL::GL_TEXTURE_GEN_S, GL::GL_TEXTURE_GEN_T, GL::GL_TEXTURE_GEN_R,
                                                GL::GL_TEXTURE_GEN_Q};
        GLDisplayContext& c = *m_glContext;
        if (unit < 0 || static_cast<size_t>(unit) >= c.texGenModes.size())
            return;
        SetActiveTextureUnit(unit);
        int previous = c.texGenModes[static_cast<size_t>(unit)];
        if (mode <= 1)
        {
            for (GL::GLenum g : kGenerate)
                GL::glDisable(g);
            // Only mode 2 alters the texture matrix, so only leaving mode 2 has to reset it.
            if (previous == 2)
                ResetTextureMatrix(unit);
        }
        else
        {
            // A count outside 1 to 4 is taken as 1. The remaining coordinates are disabled
            // explicitly, because an earlier call may have enabled more: going from 3 to 2 must
            // turn r off.
            int used = count >= 1 && count <= 4 ? count : 1;
            for (int i = used; i < 4; ++i)
                GL::glDisable(kGenerate[i]);
            GL::GLenum glMode = Pick(kTexGenModes, mode);
            for (int i = 0; i < used; ++i)
            {
                GL::glTexGeni(kCoordinates[i], GL::GL_TEXTURE_GEN_MODE, static_cast<GL::GLint>(glMode));
                GL::glEnable(kGenerate[i]);
            }
            if (mode == 2)
            {
                // Elements 4 to 7 are the matrix column that multiplies t, so negating them flips
                // the generated t. Starting from the identity, element 5 becomes -1 and a t of
                // 0.25 comes out as -0.25. SetTextureMatrix stores the flipped matrix in the cache
                // as well.
                Matrix4 m = c.textureMatrices[static_cast<size_t>(unit)];
                for (int i = 4; i < 8; ++i)
                    m.m[i] = -m.m[i];
                SetTextureMatrix(unit, m);
            }
        }
        c.texGenModes[static_cast<size_t>(unit)] = mode;
    }

    void DisplayOpenGL::SetProjectedTexturing(bool on, bool blended)
    {
        static constexpr GL::GLenum kCoordinates[4] = {GL::GL_S, GL::GL_T, GL::GL_R, GL::GL_Q};
        static constexpr GL::GLenum kGenerate[4] = {GL::GL_TEXTURE_GEN_S, GL::GL_TEXTURE_GEN_T, GL::GL_TEXTURE_GEN_R,
                                                GL::GL_TEXTURE_GEN_Q};
        DisplayContext& c = *m_context;
        if (on)
        {
            for (int i = 0; i < 4; ++i)
            {
                // Each plane is a unit axis, and GL multiplies it by the inverse of the modelview
                // matrix current at this call. The generated s, t, r and q are thus the vertex
                // position in the space that matrix maps from, so the matrix must be loaded before
                // projection is switched on.
                GL::GLfloat plane[4] = {0, 0, 0, 0};
                plane[i] = 1;
                GL::glTexGeni(kCoordinates[i], GL::GL_TEXTURE_GEN_MODE, GL::GL_EYE_LINEAR);
                GL::glTexGenfv(kCoordinates[i], GL::GL_EYE_PLANE, plane);
                GL::glEnable(kGenerate[i]);
            }
            m_savedBlendSource = c.blendSource;
            m_savedBlendDestination = c.blendDestination;
            m_savedBlend = (c.flagsA & DisplayContext::kBlend) != 0;
            if (!m_savedBlend)
                GL::glEnable(GL::GL_BLEND);
            // Blended uses source alpha over one minus source alpha (4 and 5), otherwise the
            // projection is added (1 and 1). SetBlendFunc changes GL but not the context's fields,
            // so c still tells what to return to.
            int source = blended ? 4 : 1, destination = blended ? 5 : 1;
            if (c.blendSource != source || c.blendDestination != destination)
                SetBlendFunc(source, destination);
            // Remembered so that switching off can compare it with the context. If the context
            // asks for 1 and 0 and the projection used 4 and 5, the off branch sees the difference
            // and sends 1 and 0 again.
            m_projectedBlendSource = source;
            m_projectedBlendDestination = destination;
        }
        else
        {
            // Coordinate generation belongs to the active texture unit, so the same unit must be
            // active as when projection was switched on.
            for (GL::GLenum g : kGenerate)
                GL::glDisable(g);
            // Back to what the context asks for where the projection changed it.
            bool blend = (c.flagsA & DisplayContext::kBlend) != 0;
            if (!blend)
                GL::glDisable(GL::GL_BLEND);
            if (m_projectedBlendSource != c.blendSource || m_projectedBlendDestination != c.blendDestination)
                SetBlendFunc(c.blendSource, c.blendDestination);
            GL::glDisable(GL::GL_CLIP_PLANE0);
            // The context's flag is cleared along with the GL state, so the two agree and a later
            // user of the offset knows it must enable it again.
            if (c.polygonOffset[2])
            {
                GL::glDisable(GL::GL_POLYGON_OFFSET_FILL);
                c.polygonOffset[2] = 0;
            }
        }
    }

    // ---- materials and lights ----

    void DisplayOpenGL::SetMaterial(const DisplayMaterial& material)
    {
        // Only properties that differ from the last material are sent, and the cache then takes
        // the whole material. Code that sets a front material property through GL directly would
        // leave the cache stale, and the next equal value would be skipped.
        DisplayMaterial& cache = m_glContext->materialCache;
        if (!SameColour(material.ambient, cache.ambient))
            GL::glMaterialfv(GL::GL_FRONT, GL::GL_AMBIENT, &material.ambient.r);
        if (!SameColour(material.diffuse, cache.diffuse))
            GL::glMaterialfv(GL::GL_FRONT, GL::GL_DIFFUSE, &material.diffuse.r);
        if (!SameColour(material.specular, cache.specular))
            GL::glMaterialfv(GL::GL_FRONT, GL::GL_SPECULAR, &material.specular.r);
        if (!SameColour(material.emissive, cache.emissive))
            GL::glMaterialfv(GL::GL_FRONT, GL::GL_EMISSION, &material.emissive.r);
        if (material.shininess != cache.shininess)
            GL::glMaterialf(GL::GL_FRONT, GL::GL_SHININESS, material.shininess);
        cache = material;
    }

    void DisplayOpenGL::SetLight(int index, const DisplayLight* light)
    {
        // A null light or an index beyond the lights counted in GLDisplayContext::Initialise is
        // ignored.
        if (!light || index < 0 || static_cast<size_t>(index) >= m_glContext->lights.size())
            return;
        DisplayLight& cache = m_glContext->lights[static_cast<size_t>(index)];
        GL::GLenum id = GL::GL_LIGHT0 + static_cast<GL::GLenum>(index);
        if (!SameColour(light->ambient, cache.ambient))
            GL::glLightfv(id, GL::GL_AMBIENT, &light->ambient.r);
        if (!SameColour(light->diffuse, cache.diffuse))
            GL::glLightfv(id, GL::GL_DIFFUSE, &light->diffuse.r);
        if (!SameColour(light->specular, cache.specular))
            GL::glLightfv(id, GL::GL_SPECULAR, &light->specular.r);
        // Positions and directions are taken in the modelview space of the moment: always sent.
        if (light->kind == DisplayLight::kParallel)
        {
            // A w of 0 makes GL treat the position as the direction towards the light, which is
            // the opposite of the direction it shines in. A light shining straight down, (0, -1,
            // 0), is sent as (0, 1, 0, 0).
            const GL::GLfloat position[4] = {-light->direction.x, -light->direction.y, -light->direction.z, 0};
            GL::glLightfv(id, GL::GL_POSITION, position);
        }
        else
        {
            // A w of 1 marks a real position in space. GL reads only three values of the spot
            // direction.
            const GL::GLfloat position[4] = {light->position.x, light->position.y, light->position.z, 1};
            const GL::GLfloat direction[4] = {light->direction.x, light->direction.y, light->direction.z, 0};
            GL::glLightfv(id, GL::GL_POSITION, position);
            GL::glLightfv(id, GL::GL_SPOT_DIRECTION, direction);
        }
        auto scalar = [id](GL::GLenum name, float value, float cached) {
            if (value != cached)
                GL::glLightf(id, name, value);
        };
        scalar(GL::GL_CONSTANT_ATTENUATION, light->constantAttenuation, cache.constantAttenuation);
        scalar(GL::GL_LINEAR_ATTENUATION, light->linearAttenuation, cache.linearAttenuation);
        scalar(GL::GL_QUADRATIC_ATTENUATION, light->quadraticAttenuation, cache.quadraticAttenuation);
        scalar(GL::GL_SPOT_EXPONENT, light->spotExponent, cache.spotExponent);
        scalar(GL::GL_SPOT_CUTOFF, light->spotCutoff, cache.spotCutoff);
        cache = *light;
    }

    void DisplayOpenGL::EnableLight(int index, bool on) { Toggle(GL::GL_LIGHT0 + static_cast<GL::GLenum>(index), on); }
    void DisplayOpenGL::SetAmbientLight(const Colour& colour) { GL::glLightModelfv(GL::GL_LIGHT_MODEL_AMBIENT, &colour.r); }
    // Leaves the cached world matrix alone, so a temporary matrix can be loaded for a draw and
    // ApplyWorldMatrix brings the real one back.
    void DisplayOpenGL::LoadMatrix(const Matrix4& matrix) { GL::glLoadMatrixf(matrix.m); }
    void DisplayOpenGL::ApplyWorldMatrix() { GL::glLoadMatrixf(m_glContext->modelview[0].m); }

    // ---- transforms ----

    void DisplayOpenGL::ResetWorldMatrix()
    {
        GL::glLoadIdentity();
        m_glContext->modelview[0] = Matrix4();
    }

    void DisplayOpenGL::SetWorldMatrix(const Matrix4& matrix)
    {
        GL::glLoadMatrixf(matrix.m);
        m_glContext->modelview[0] = matrix;
    }

    void DisplayOpenGL::ResetMatrix(int index) { SetMatrix(index, Matrix4()); }

    void DisplayOpenGL::SetMatrix(int index, const Matrix4& matrix)
    {
        if (index == 0)
        {
            SetWorldMatrix(matrix);
            return;
        }
        if (index != 1)
            return;
        // Stored before the extension test, so GetMatrix returns it either way. Indices other than
        // 0 and 1 are ignored.
        m_glContext->modelview[1] = matrix;
        // Without vertex weighting there is no second modelview matrix to select: selecting it would fail and
        // the load would overwrite the world matrix. The matrix is then only kept.
        if (!HasExtension("GL_EXT_vertex_weighting"))
            return;
        GL::glMatrixMode(GL::GL_MODELVIEW1_EXT);
        GL::glLoadMatrixf(matrix.m);
        GL::glMatrixMode(GL::GL_MODELVIEW);
    }

    void DisplayOpenGL::GetMatrix(int index, Matrix4& out) const
    {
        if (index == 0 || index == 1)
            out = m_glContext->modelview[index];
    }

    void DisplayOpenGL::GetProjectionMatrix(Matrix4& out) const { out = m_glContext->projection; }

    void DisplayOpenGL::SetTextureMatrix(int unit, const Matrix4& matrix)
    {
        GLDisplayContext& c = *m_glContext;
        if (unit < 0 || static_cast<size_t>(unit) >= c.textureMatrices.size())
            return;
        // GL keeps one texture matrix per unit and loads into that of the active one, so the unit
        // must be selected first. It stays selected afterwards.
        SetActiveTextureUnit(unit);
        GL::glMatrixMode(GL::GL_TEXTURE);
        GL::glLoadMatrixf(matrix.m);
        GL::glMatrixMode(GL::GL_MODELVIEW);
        c.textureMatrices[static_cast<size_t>(unit)] = matrix;
    }

    void DisplayOpenGL::ResetTextureMatrix(int unit) { SetTextureMatrix(unit, Matrix4()); }

    void DisplayOpenGL::GetTextureMatrix(int unit, Matrix4& out) const
    {
        if (unit >= 0 && static_cast<size_t>(unit) < m_glContext->textureMatrices.size())
            out = m_glContext->textureMatrices[static_cast<size_t>(unit)];
    }

    void DisplayOpenGL::SetOrthographic(float left, float right, float bottom, float top, float nearPlane,
                                        float farPlane)
    {
        GL::glMatrixMode(GL::GL_PROJECTION);
        GL::glLoadIdentity();
        GL::glOrtho(left, right, bottom, top, nearPlane, farPlane);
        GL::glMatrixMode(GL::GL_MODELVIEW);
        // The same matrix glOrtho builds, kept so that GetProjectionMatrix need not read it back
        // from GL. With left 0 and right 800, element 0 is 0.0025 and element 12 is -1, which maps
        // x = 0 to -1 and x = 800 to 1. The two values of each pair must differ, or the divisions
        // are by zero.
        Matrix4& m = m_glContext->projection;
        std::fill(std::begin(m.m), std::end(m.m), 0.0f);
        m.m[0] = 2 / (right - left);
        m.m[5] = 2 / (top - bottom);
        m.m[10] = -2 / (farPlane - nearPlane);
        m.m[12] = -(left + right) / (right - left);
        m.m[13] = -(bottom + top) / (top - bottom);
        m.m[14] = -(nearPlane + farPlane) / (farPlane - nearPlane);
        m.m[15] = 1;
    }

    void DisplayOpenGL::SetPerspective(float width, float height, float nearPlane, float farPlane)
    {
        GL::glMatrixMode(GL::GL_PROJECTION);
        GL::glLoadIdentity();
        // Width and height are the size of the view on the near plane, not angles. The near
        // distance must be positive and differ from the far one for glFrustum to accept it.
        GL::glFrustum(-width / 2, width / 2, -height / 2, height / 2, nearPlane, farPlane);
        GL::glMatrixMode(GL::GL_MODELVIEW);
        Matrix4& m = m_glContext->projection;
        std::fill(std::begin(m.m), std::end(m.m), 0.0f);
        // With width 2, height 1.5 and near 1, element 0 is 1 and element 5 about 1.333. Element
        // 11 puts the negated z into w for the perspective division, and element 15 must stay 0
        // from the fill.
        m.m[0] = nearPlane / (width / 2);
        m.m[5] = nearPlane / (height / 2);
        m.m[10] = -(farPlane + nearPlane) / (farPlane - nearPlane);
        m.m[11] = -1;
        m.m[14] = -2 * farPlane * nearPlane / (farPlane - nearPlane);
    }

    Matrix4& DisplayOpenGL::ComposeProjectorMatrix(Matrix4& out, const Matrix4& first, const Matrix4& second,
                                                   const Matrix4& third)
    {
        // The inverse is made on a copy, which leaves the caller's matrix as it was and lets out
        // be the same object as third. It must not be the same object as second, because out is
        // overwritten before second is read.
        Matrix4 inverse = third;
        inverse.Invert();
        out = first;
        out.MultiplyInPlace(second);
        out.MultiplyInPlace(inverse);
        return out;
    }

    // ---- colours and read-back ----

    Colour& DisplayOpenGL::UnpackColour(Colour& out, uint32_t packed) const
    {
        // Red sits in the lowest byte and alpha in the highest: 0xFF0000FF is opaque red. This is
        // not the 0xAARRGGBB order that GrabScreen works with.
        out.r = static_cast<float>(packed & 0xFF) / 255.0f;
        out.g = static_cast<float>(packed >> 8 & 0xFF) / 255.0f;
        out.b = static_cast<float>(packed >> 16 & 0xFF) / 255.0f;
        out.a = static_cast<float>(packed >> 24 & 0xFF) / 255.0f;
        return out;
    }

    uint32_t DisplayOpenGL::PackColour(const Colour& c) const
    {
        // The reverse of UnpackColour. The colour (1, 0.5, 0, 1) gives the bytes 255, 127, 0 and
        // 255 and so packs to 0xFF007FFF.
        return ColourChannel(c.r) | ColourChannel(c.g) << 8 | ColourChannel(c.b) << 16 | ColourChannel(c.a) << 24;
    }

    void DisplayOpenGL::UnpackColours(const uint32_t* packed, Colour* out, uint32_t count) const
    {
        for (uint32_t i = 0; i < count; ++i)
            UnpackColour(out[i], packed[i]);
    }

    void DisplayOpenGL::PackColours(const Colour* colours, uint32_t* out, uint32_t count) const
    {
        for (uint32_t i = 0; i < count; ++i)
            out[i] = PackColour(colours[i]);
    }

    bool DisplayOpenGL::ReadPixels(const DisplayRect& r, void* buffer)
    {
        // Pixels of four bytes always end on a multiple of 4, so the rows are packed without gaps
        // and the buffer must hold width * height * 4 bytes. The rectangle counts from the bottom
        // of the window, and the bottom row comes first.
        GL::glPixelStorei(GL::GL_PACK_ALIGNMENT, 4);
        GL::glReadPixels(r.x, r.y, r.width, r.height, GL::GL_BGRA_EXT, GL::GL_UNSIGNED_BYTE, buffer);
        return true;
    }

    bool DisplayOpenGL::ReadDepth(int32_t x, int32_t y, int32_t width, int32_t height, void* buffer)
    {
        // Writes one float for each pixel, again from the bottom row up.
        GL::glReadPixels(x, y, width, height, GL::GL_DEPTH_COMPONENT, GL::GL_FLOAT, buffer);
        return true;
    }

    PixelBuffer* DisplayOpenGL::GrabScreen()
    {
        if (m_width < 1 || m_height < 1)
            return nullptr;
        // The caller owns the image returned. An empty display or an image that cannot be created
        // gives null.
        auto* image = new PixelBuffer();
        if (!image->Create({m_width, m_height}, 0, PixelBuffer::kARGB, nullptr, 0))
        {
            delete image;
            return nullptr;
        }
        // GL answers the bottom row first; a PixelBuffer's first row is the top. GL::GL_BGRA bytes are the image's
        // 0xAARRGGBB.
        GL::glPixelStorei(GL::GL_PACK_ALIGNMENT, 4);
        // The factors are widened before multiplying, so a large window does not overflow int.
        std::vector<uint8_t> rows(static_cast<size_t>(m_width) * 4 * static_cast<size_t>(m_height));
        GL::glReadPixels(0, 0, m_width, m_height, GL::GL_BGRA_EXT, GL::GL_UNSIGNED_BYTE, rows.data());
        size_t rowBytes = static_cast<size_t>(m_width) * 4;
        // Copied row by row because the order is reversed and the image's pitch may be larger than
        // rowBytes. At a height of 480, image row 0 takes GL row 479 and image row 479 takes GL
        // row 0.
        for (int y = 0; y < m_height; ++y)
            std::memcpy(image->GetData() + static_cast<size_t>(y) * static_cast<size_t>(image->GetPitch()),
                        rows.data() + static_cast<size_t>(m_height - 1 - y) * rowBytes, rowBytes);
        return image;
    }

    int DisplayOpenGL::GetMultiSampleCount() const
    {
        GL::GLint samples = 0;
        // The entry point is null until the library has been loaded, and the answer is then 0. It
        // also stays 0 when GL does not know the query, since GL leaves the variable untouched on
        // an error.
        if (GL::glGetIntegerv)
            GL::glGetIntegerv(GL::GL_SAMPLES_ARB, &samples);
        return samples;
    }
}
