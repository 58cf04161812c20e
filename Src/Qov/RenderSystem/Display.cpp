/*
 * Gives the display its base behaviour: most drawing and state operations do nothing or report
 * failure, while window opening, statistics and the ownership of helpers are done here. Initialise
 * makes the host window, and Open then takes the selector's choices of window state, mode and
 * pixel format through to a created window. In each frame BeginFrame advances the counter,
 * CountDraw gathers figures, and Present pumps the window and rolls the statistics over.
 */
#include "Qov/RenderSystem/Display.h"

#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Files/File.h"
#include "Qov/KernelStandard/Run/HostWindow.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/KernelStandard/Text/TextBuffer.h"
#include "Qov/RenderSystem/DisplaySelector.h"
#include "Qov/RenderSystem/Programs/ProgramManagers.h"
#include "Qov/RenderSystem/VertexBufferManager.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace Qov
{
    bool DisplaySaveBuffer::Save(int32_t, int32_t, int32_t, int32_t) { return false; }
    bool DisplaySaveBuffer::Restore(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) { return false; }

    Display::DisplayContext::~DisplayContext() { delete[] lightSwitches; }

    Display::Display(bool makeOwnContext)
    {
        if (makeOwnContext)
        {
            m_ownContext = new DisplayContext();
            m_context = m_ownContext;
        }
    }

    Display::~Display()
    {
        // A virtual call from a destructor reaches Display's own version, as the derived part is
        // already gone. A device with more to release must do so in its own destructor.
        ReleaseVertexTypes();
        // The core may have been given another window since, and that one must stay.
        if (m_core && m_core->hostWindow == m_hostWindow)
            m_core->hostWindow = nullptr;
        delete m_hostWindow;
        m_hostWindow = nullptr;
        if (m_selector)
            m_selector->Release();
        // A context set from outside is not deleted here; only the display's own is.
        if (m_context == m_ownContext)
            m_context = nullptr;
        delete m_ownContext;
    }

    TextureStatistics& Display::GetTextureStatistics()
    {
        // One record serves every display, made on the first call.
        static TextureStatistics statistics;
        return statistics;
    }

    bool Display::Initialise(AppCore* core)
    {
        // A repeated call succeeds without making a second window.
        if (m_initialised)
            return true;
        m_core = core;
        // Without a core the display still counts as initialised, but it has no host window and
        // Open returns false.
        if (core)
        {
            m_hostWindow = core->CreateHostWindow();
            core->hostWindow = m_hostWindow;
        }
        m_initialised = 1;
        return true;
    }

    bool Display::IsSupported(AppCore*) { return false; }
    bool Display::SwitchToWindowed(const DisplayRect&) { return false; }
    bool Display::SwitchToFullScreen(const DisplayMode&) { return false; }
    bool Display::SetSwapInterval(int) { return false; }
    bool Display::SetMultiSample(int) { return false; }
    const char* Display::GetApiName() const { return "Null"; }
    bool Display::HasCapability(int) const { return false; }
    const TextureFormatInfo* Display::GetTextureFormatInfo(int) const { return nullptr; }
    float Display::GetMaxAnisotropy() const { return 1.0f; }

    // Each pointer is set to null after its release, so a second call finds nothing to release.
    // The loop takes the slots by reference for the same reason.
    void Display::ReleaseVertexTypes()
    {
        if (m_vertexProgramManager)
            m_vertexProgramManager->Release();
        m_vertexProgramManager = nullptr;
        if (m_textureCombinerManager)
            m_textureCombinerManager->Release();
        m_textureCombinerManager = nullptr;
        for (VertexType*& type : m_vertexTypes)
        {
            if (type)
                type->Release();
            type = nullptr;
        }
        VertexType::ClearRegistry();
    }

    void Display::CloseWindow()
    {
        if (m_hostWindow)
            m_hostWindow->Destroy();
    }

    bool Display::Open(const Options* options)
    {
        if (!m_hostWindow)
            return false;
        return OpenWindow(options);
    }

    bool Display::OpenWindow(const Options* options)
    {
        char title[300];
        std::snprintf(title, sizeof title, "%s", "QOV");
        TextBuffer wanted;
        // A wanted title above 245 characters is ignored, not cut, and "QOV" stays. At 245 the
        // 300-byte buffer still has 54 characters left for the API name below.
        if (options && options->GetText("WindowTitle", wanted) && wanted.Length() <= 245)
            std::snprintf(title, sizeof title, "%s", wanted.Text());
        if (options && options->Has("ShowRenderAPI"))
        {
            size_t used = std::strlen(title);
            // Appends at the end of the title; snprintf gets the remaining space, so a long API
            // name is cut to fit.
            std::snprintf(title + used, sizeof title - used, " [%s]", GetApiName());
        }
        if (!m_hostWindow->Init(title, options))
            return false;
        // A null argument makes SetSelector create the default selector, so m_selector can be used
        // without a test from here on.
        if (!m_selector)
            SetSelector(nullptr);
        // The selector's choices below read the desktop mode and the mode list, so both must be
        // filled first.
        if (!GetDesktopMode() || !EnumerateDisplayModes())
        {
            CloseWindow();
            return false;
        }
        int32_t state = 0;
        m_selector->ChooseWindowState(options, m_hostWindow, m_desktopMode, state);
        m_windowState = state;
        bool created = false;
        // State 2 is full screen in a chosen mode, 1 is full screen in the desktop's mode, and
        // other values give a window.
        if (state == 2)
        {
            DisplayMode mode;
            // The mode is applied before the window is made, so the window is created at the size
            // of a mode already in force.
            if (!m_selector->ChooseDisplayMode(options, m_displayModes, mode) || !ApplyDisplayMode(mode))
            {
                CloseWindow();
                return false;
            }
            m_currentMode = mode;
            created = m_hostWindow->CreateFullscreen(mode.width, mode.height);
        }
        else if (state == 1)
        {
            m_currentMode = m_desktopMode;
            created = m_hostWindow->CreateFullscreen(m_desktopMode.width, m_desktopMode.height);
        }
        else
        {
            m_currentMode = m_desktopMode;
            DisplayRect rect;
            m_selector->ChooseWindowRect(options, m_hostWindow, m_desktopMode, rect);
            created = m_hostWindow->CreateWindowed(rect.x, rect.y, rect.width, rect.height);
        }
        if (!created)
        {
            CloseWindow();
            return false;
        }
        // Pixel formats come after the window exists. The format is first chosen from the list and
        // then set on the device, and failure at any of the three steps closes the window.
        DisplayPixelFormat format;
        if (!EnumeratePixelFormats() || !m_selector->ChoosePixelFormat(options, m_pixelFormats, format) ||
            !SetPixelFormat(format))
        {
            CloseWindow();
            // State 2 is the one that changed the display mode, so the desktop's mode is put back.
            if (state == 2)
                ApplyDisplayMode(m_desktopMode);
            return false;
        }
        m_pixelFormat = format;
        // The sample count comes from the device once the format is set, replacing the value in
        // the chosen format.
        m_pixelFormat.samples = GetMultiSampleCount();
        // The context may be null when the display was built without its own. The bit is cleared
        // as well as set, so opening again leaves no stale value.
        if (m_context)
        {
            if (m_pixelFormat.samples > 0)
                m_context->flagsB |= DisplayContext::kMultiSampleAvailable;
            else
                m_context->flagsB &= static_cast<uint8_t>(~DisplayContext::kMultiSampleAvailable);
        }
        int x = 0, y = 0, width = 0, height = 0;
        // The size is read back from the window, since the client area need not match the size
        // asked for.
        m_hostWindow->GetClientRect(x, y, width, height);
        m_width = width;
        m_height = height;
        return true;
    }

    void Display::SetupVertexType(VertexType*, bool, uint32_t) {}
    void Display::RetainVertexTypeData(uint32_t*) {}
    void Display::ReleaseVertexTypeData(uint32_t*) {}
    void Display::BeginFrame(float) { ++m_frameCounter; }
    void Display::EndFrame(float) {}

    bool Display::Present(float dt)
    {
        bool result = true;
        // A window with a parent is not pumped here and the result stays true. The statistics are
        // rolled whatever Pump returned.
        if (m_hostWindow && !m_hostWindow->GetParent())
            result = m_hostWindow->Pump();
        RollFrame(dt);
        return result;
    }

    void Display::RollFrame(float dt)
    {
        // Stores the float's bit pattern without converting it: 1.0f is kept as 0x3F800000.
        std::memcpy(&m_frameStatistics.frameTimeBits, &dt, sizeof dt);
        // The time must be stored before this copy and the reset must follow it, or the finished
        // frame would lose its figures.
        m_lastFrameStatistics = m_frameStatistics;
        m_frameStatistics = FrameStatistics();
        if (m_vertexBufferManager)
            m_vertexBufferManager->EndFrame();
        TextureStatistics& t = GetTextureStatistics();
        for (int i = 0; i < 6; ++i)
        {
            // The frame counter is zeroed once added, so uploads are not counted twice. As the
            // record is shared, the display that rolls first takes in the uploads made for others
            // too.
            t.total[i] += t.frame[i];
            t.frame[i] = 0;
        }
    }

    void Display::CountDraw(int kind, uint32_t primitiveCount)
    {
        FrameStatistics& s = m_frameStatistics;
        if (kind == 0)
        {
            s.staticPrimitives += primitiveCount;
            ++s.staticDraws;
        }
        else if (kind == 1)
        {
            s.dynamicPrimitives += primitiveCount;
            ++s.dynamicDraws;
        }
        else
        {
            s.mixedPrimitives += primitiveCount;
            ++s.mixedDraws;
        }
        // Both extremes start from the values a fresh FrameStatistics holds, as RollFrame replaces
        // the record each frame.
        s.largestDraw = std::max(s.largestDraw, primitiveCount);
        s.smallestDraw = std::min(s.smallestDraw, primitiveCount);
        // A draw of 99 primitives falls in the first group, 100 and 499 in the second, and 500 in
        // neither.
        if (primitiveCount < 100)
            ++s.drawsUnder100;
        else if (primitiveCount < 500)
            ++s.draws100To499;
    }

    void Display::ResetWorldMatrix() {}
    void Display::SetWorldMatrix(const Matrix4&) {}
    void Display::ResetMatrix(int) {}
    void Display::SetMatrix(int, const Matrix4&) {}
    void Display::GetMatrix(int, Matrix4&) const {}
    void Display::GetProjectionMatrix(Matrix4&) const {}
    void Display::SetTextureMatrix(int, const Matrix4&) {}
    void Display::ResetTextureMatrix(int) {}
    void Display::GetTextureMatrix(int, Matrix4&) const {}
    float Display::GetPixelCentreOffset() const { return 0.0f; }
    void Display::SetClipPlane(int, const Matrix4&, const float[4]) {}
    void Display::EnableClipPlane(int, bool) {}
    int Display::GetMultiSampleCount() const { return 0; }
    // The base leaves the colour as the caller had it and hands back the same reference.
    Colour& Display::UnpackColour(Colour& out, uint32_t) const { return out; }
    uint32_t Display::PackColour(const Colour&) const { return 0xFFFFFFFFu; }
    void Display::UnpackColours(const uint32_t*, Colour*, uint32_t) const {}
    void Display::PackColours(const Colour*, uint32_t*, uint32_t) const {}
    void Display::ApplyWorldMatrix() {}
    void Display::UnbindTexture(int) {}
    void Display::SetRenderTarget(DisplayTexture*, int) {}

    SharedContext* Display::CreateSharedContext()
    {
        struct PlainSharedContext : SharedContext
        {
        };
        return new PlainSharedContext();
    }

    void Display::RestoreRenderTarget() {}
    Matrix4& Display::ComposeProjectorMatrix(Matrix4& out, const Matrix4& first, const Matrix4& second,
                                             const Matrix4& third)
    {
        // Computes first x second x inverse(third), inverting a copy so that the caller's matrix
        // is unchanged. The output may be the same object as first or third, but not second, which
        // the assignment would overwrite before it is read.
        Matrix4 inverse = third;
        inverse.Invert();
        out = first;
        out.MultiplyInPlace(second);
        out.MultiplyInPlace(inverse);
        return out;
    }
    void Display::Clear(uint32_t) {}
    bool Display::ReadPixels(const DisplayRect&, void*) { return false; }
    bool Display::ReadDepth(int32_t, int32_t, int32_t, int32_t, void*) { return false; }
    DisplaySaveBuffer* Display::CreateSaveBuffer(uint32_t) { return nullptr; }

    void Display::DrawThroughVertexType(int layout, int32_t primitiveKind, uint32_t primitiveCount,
                                        const void* vertexData, uint32_t vertexCount)
    {
        // The layout number becomes a vertex type and the call goes on through the virtual
        // DrawArrays, so a device overriding that one serves this call too.
        DrawArrays({GetVertexType(layout), primitiveKind, primitiveCount, vertexData, vertexCount});
    }

    void Display::DrawArrays(DrawArraysRecord) {}
    void Display::DrawIndexed(DrawIndexedRecord) {}
    void Display::DrawIndexedClient(DrawClientRecord) {}
    void Display::DrawIndexedBuffer(DrawMixedRecord) {}
    void Display::DrawPrepared(int32_t, uint32_t) {}
    bool Display::PrepareDraw(VertexType*, const VertexSource*, uint32_t, uint32_t, StaticVertexBuffer*, const uint16_t*,
                              uint32_t, uint32_t)
    {
        return false;
    }
    bool Display::EndPreparedDraws() { return false; }

    StaticVertexBuffer* Display::AllocateVertexBuffer(uint32_t vertexCount, uint32_t stride)
    {
        return m_vertexBufferManager ? m_vertexBufferManager->CreateVertexBuffer(vertexCount, stride) : nullptr;
    }

    void Display::FreeVertexBuffer(StaticVertexBuffer** buffer)
    {
        // The test covers the address of the caller's pointer, not the buffer it points to.
        // Without a manager the caller's pointer is left unchanged.
        if (m_vertexBufferManager && buffer)
            m_vertexBufferManager->ReleaseVertexBuffer(*buffer);
    }

    StaticVertexBuffer* Display::AllocateIndexBuffer(uint32_t indexCount, bool indices32)
    {
        return m_vertexBufferManager ? m_vertexBufferManager->CreateIndexBuffer(indexCount, indices32) : nullptr;
    }

    void Display::FreeIndexBuffer(StaticVertexBuffer** buffer)
    {
        if (m_vertexBufferManager && buffer)
            m_vertexBufferManager->ReleaseIndexBuffer(*buffer);
    }

    bool Display::HasStencil() const { return false; }
    int Display::GetStencilBits() const { return m_stencilBits; }
    TexEnv* Display::CreateTexEnv(int, const TexCombineOp&, const TexCombineOp&) { return nullptr; }
    TexEnv* Display::LoadTexEnv(File*) { return nullptr; }
    void Display::FreeTexEnv(TexEnv*) {}
    void Display::ApplyTexEnv(TexEnv*) {}
    void Display::ResetTexEnv(int) {}
    void Display::SetTexEnvColour(int, const Colour&) {}
    void Display::SetTexEnvSignedColour(int, const Colour&) {}
    int Display::GetTextureUnitCount() const { return 0; }
    TextureCombinerManager* Display::GetTextureCombinerManager() const { return m_textureCombinerManager; }
    TextureCombiner* Display::CreateTextureCombiner() { return nullptr; }
    VertexProgramManager* Display::GetVertexProgramManager() const { return m_vertexProgramManager; }
    VertexProgram* Display::CreateVertexProgram(VertexType*) { return nullptr; }
    bool Display::ConvertTextureImage(PixelBuffer**, const PixelBuffer&, int, int) { return false; }
    PixelBuffer* Display::GrabScreen() { return nullptr; }

    // Reads byte by byte up to a newline. An empty line or a last line without a newline still
    // returns true; false means no file or nothing left to read.
    bool Display::ReadTexEnvLine(TexEnv* object, File* file)
    {
        if (!file)
            return false;
        char line[257];
        int used = 0;
        bool any = false;
        char c = 0;
        while (file->Read(&c, 1, 1) == 1)
        {
            any = true;
            if (c == '\n')
                break;
            // Characters past 256 are read but dropped, so the next call starts on the next line.
            // The 257th place holds the terminating zero.
            if (used < 256)
                line[used++] = c;
        }
        if (!any)
            return false;
        line[used] = 0;
        TexCombineOp op;
        // A line that does not parse adds no operation, yet the result is still true, so a caller
        // can go on to the next line.
        if (op.Parse(line))
            AddTexEnvOp(object, op);
        return true;
    }

    void Display::AddTexEnvOp(TexEnv*, const TexCombineOp&) {}
    void Display::SetOrthographic(float, float, float, float, float, float) {}
    void Display::SetPerspective(float, float, float, float) {}

    // Swaps the selector and keeps the reference count right. A null argument always ends with a
    // newly made default selector, even when one was already in place.
    void Display::SetSelector(DisplaySelector* selector)
    {
        if (m_selector && m_selector != selector)
        {
            m_selector->Release();
            m_selector = nullptr;
        }
        // Setting the current selector again must not add a second reference. The test for null
        // lets a display without a selector go on to create the default.
        if (m_selector == selector && selector)
            return;
        if (selector)
        {
            selector->AddRef();
            m_selector = selector;
        }
        else
            m_selector = new DisplaySelector();
    }
}
