/*
 * Answers the display interface from memory: state a graphics device would hold is kept in
 * members, and draw calls only pass their primitive counts to CountDraw. Open picks the size and
 * stores the capability mask, so capability and stencil queries answer no until it has run. A
 * colour moves from SetClearColour through Clear to GrabScreen, which paints a whole image with
 * it. Matrices go into fixed slots and come back through the getters; no drawing here reads them.
 */
#include "Qov/RenderSystem/DisplayNull.h"

#include "Qov/KernelResources/PixelBuffer.h"
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/RenderSystem/DisplaySelector.h"
#include "Qov/RenderSystem/DisplayTexture.h"
#include "Qov/RenderSystem/VertexBufferManager.h"

#include <algorithm>
#include <iterator>

namespace Qov
{
    namespace
    {
        // Turns a 0..1 channel into a byte. Clamping first keeps an overbright value from spilling
        // into the neighbouring channel when PackColour shifts it. The cast truncates, so 0.5
        // gives 127.5 and then 127.
        uint32_t Channel(float value)
        {
            float c = std::clamp(value, 0.0f, 1.0f);
            return static_cast<uint32_t>(c * 255.0f);
        }
    }

    DisplayNull::DisplayNull() : Display(true)
    {
        m_lightCount = kLightCount;
        m_vertexBufferManager = new HeapVertexBufferManager();
    }

    DisplayNull::~DisplayNull()
    {
        // The base destructor runs after this body, so the pointer is cleared to keep it from
        // seeing a deleted manager.
        delete m_vertexBufferManager;
        m_vertexBufferManager = nullptr;
    }

    bool DisplayNull::Initialise(AppCore* core)
    {
        // The host window object stands in for a window: it is never given a system window and never pumped.
        return Display::Initialise(core);
    }

    bool DisplayNull::Open(const Options* options)
    {
        // The selector is dereferenced just below, so one has to be in place before the size is
        // chosen.
        if (!m_selector)
            SetSelector(nullptr);
        int32_t width = 0, height = 0;
        m_selector->ChooseSize(options, width, height);
        // At least one pixel each way, so a selector that leaves 0 by 0 still yields a 1 by 1
        // display.
        m_width = std::max(1, width);
        m_height = std::max(1, height);
        GetDesktopMode();
        m_currentMode = {m_width, m_height, 32, 0};
        int capabilities = 0;
        if (options)
            options->GetInt("NullRenderCapabilities", capabilities, 0);
        // Unsigned, so that bit 31 shifts down cleanly in HasCapability. Without options the mask
        // is zero and no capability is reported.
        m_capabilities = static_cast<uint32_t>(capabilities);
        m_open = true;
        return ResetState(m_context, true, true, options);
    }

    bool DisplayNull::Present(float dt)
    {
        RollFrame(dt);
        return true;
    }

    bool DisplayNull::HasCapability(int capability) const
    {
        // The range test comes first because shifting a 32-bit value by 32 or more is undefined.
        // With a mask of 32 only bit 5 is set, so capability 5 alone is reported and HasStencil
        // returns true.
        return capability >= 0 && capability < 32 && (m_capabilities >> capability & 1u);
    }

    bool DisplayNull::EnableStencil(bool, bool) { return HasStencil(); }

    DisplayTexture* DisplayNull::CreateTexture() { return new MemoryTexture(); }

    Colour& DisplayNull::UnpackColour(Colour& out, uint32_t packed) const
    {
        out.r = static_cast<float>(packed & 0xFF) / 255.0f;
        out.g = static_cast<float>(packed >> 8 & 0xFF) / 255.0f;
        out.b = static_cast<float>(packed >> 16 & 0xFF) / 255.0f;
        out.a = static_cast<float>(packed >> 24 & 0xFF) / 255.0f;
        return out;
    }

    uint32_t DisplayNull::PackColour(const Colour& colour) const
    {
        return Channel(colour.r) | Channel(colour.g) << 8 | Channel(colour.b) << 16 | Channel(colour.a) << 24;
    }

    void DisplayNull::UnpackColours(const uint32_t* packed, Colour* out, uint32_t count) const
    {
        for (uint32_t i = 0; i < count; ++i)
            UnpackColour(out[i], packed[i]);
    }

    void DisplayNull::PackColours(const Colour* colours, uint32_t* out, uint32_t count) const
    {
        for (uint32_t i = 0; i < count; ++i)
            out[i] = PackColour(colours[i]);
    }

    void DisplayNull::SetClearColour(const Colour& colour) { m_deviceClearColour = colour; }

    void DisplayNull::Clear(uint32_t flags)
    {
        // Only here does the clear colour reach the screen colour; setting it alone does not alter
        // a later grab. Other flags have no effect.
        if (flags & kClearColour)
            m_screenColour = m_deviceClearColour;
    }

    // Returns a new image that the display does not keep, so the caller must dispose of it, or
    // null if the pixels cannot be created.
    PixelBuffer* DisplayNull::GrabScreen()
    {
        auto* image = new PixelBuffer();
        if (!image->Create({m_width, m_height}, 0, PixelBuffer::kARGB, nullptr, 0))
        {
            delete image;
            return nullptr;
        }
        uint32_t abgr = PackColour(m_screenColour);
        // The image's pixels are 0xAARRGGBB: swap red and blue of the packed form.
        uint32_t argb = (abgr & 0xFF00FF00u) | (abgr & 0xFF) << 16 | (abgr >> 16 & 0xFF);
        image->Fill(argb);
        return image;
    }

    void DisplayNull::DrawArrays(DrawArraysRecord record) { CountDraw(1, record.primitiveCount); }
    void DisplayNull::DrawIndexed(DrawIndexedRecord record) { CountDraw(0, record.primitiveCount); }
    void DisplayNull::DrawIndexedClient(DrawClientRecord record) { CountDraw(1, record.primitiveCount); }
    void DisplayNull::DrawIndexedBuffer(DrawMixedRecord record) { CountDraw(2, record.primitiveCount); }
    void DisplayNull::DrawPrepared(int32_t, uint32_t primitiveCount)
    {
        CountDraw(0, primitiveCount);
    }

    bool DisplayNull::PrepareDraw(VertexType* type, const VertexSource* sources, uint32_t sourceCount, uint32_t,
                                  StaticVertexBuffer*, const uint16_t*, uint32_t, uint32_t)
    {
        // The null tests guard the GetStreamCount call. Surplus sources are accepted, too few are
        // refused, and a refusal also cancels an earlier successful prepare.
        m_prepared = type && sources && sourceCount >= type->GetStreamCount();
        return m_prepared;
    }

    bool DisplayNull::EndPreparedDraws()
    {
        m_prepared = false;
        return true;
    }

    bool DisplayNull::GetDesktopMode()
    {
        m_desktopMode = DisplayMode();
        return true;
    }

    bool DisplayNull::EnumerateDisplayModes() { return false; }
    bool DisplayNull::EnumeratePixelFormats() { return false; }
    bool DisplayNull::ApplyDisplayMode(const DisplayMode&) { return false; }
    bool DisplayNull::SetPixelFormat(const DisplayPixelFormat&) { return false; }

    void DisplayNull::SetWorldMatrix(const Matrix4& matrix) { m_modelview[0] = matrix; }

    // Slots 0 and 1 exist; any other index is ignored, and GetMatrix then leaves its output
    // untouched. Slot 0 is the one SetWorldMatrix writes.
    void DisplayNull::SetMatrix(int index, const Matrix4& matrix)
    {
        if (index == 0 || index == 1)
            m_modelview[index] = matrix;
    }

    void DisplayNull::ResetMatrix(int index) { SetMatrix(index, Matrix4()); }

    void DisplayNull::GetMatrix(int index, Matrix4& out) const
    {
        if (index == 0 || index == 1)
            out = m_modelview[index];
    }

    void DisplayNull::GetProjectionMatrix(Matrix4& out) const { out = m_projection; }

    void DisplayNull::SetTextureMatrix(int unit, const Matrix4& matrix)
    {
        if (unit >= 0 && unit < kTextureUnits)
            m_textureMatrices[unit] = matrix;
    }

    void DisplayNull::ResetTextureMatrix(int unit) { SetTextureMatrix(unit, Matrix4()); }

    void DisplayNull::GetTextureMatrix(int unit, Matrix4& out) const
    {
        if (unit >= 0 && unit < kTextureUnits)
            out = m_textureMatrices[unit];
    }

    // Maps the box to -1..1 on each axis, with the translation in elements 12 to 14. For left 0
    // and right 640, element 0 is 2/640 and element 12 is -1, so x = 0 lands on -1 and x = 640 on
    // 1. Opposite planes must differ, as their distance is a divisor.
    void DisplayNull::SetOrthographic(float left, float right, float bottom, float top, float nearPlane,
                                      float farPlane)
    {
        Matrix4& m = m_projection;
        std::fill(std::begin(m.m), std::end(m.m), 0.0f);
        m.m[0] = 2 / (right - left);
        m.m[5] = 2 / (top - bottom);
        m.m[10] = -2 / (farPlane - nearPlane);
        m.m[12] = -(left + right) / (right - left);
        m.m[13] = -(top + bottom) / (top - bottom);
        m.m[14] = -(farPlane + nearPlane) / (farPlane - nearPlane);
        m.m[15] = 1;
    }

    // Width and height are the full extents of the view at the near plane, hence the halving.
    void DisplayNull::SetPerspective(float width, float height, float nearPlane, float farPlane)
    {
        Matrix4& m = m_projection;
        std::fill(std::begin(m.m), std::end(m.m), 0.0f);
        m.m[0] = nearPlane / (width / 2);
        m.m[5] = nearPlane / (height / 2);
        m.m[10] = -(farPlane + nearPlane) / (farPlane - nearPlane);
        // Makes w equal to -z, so the divide shrinks distant points; element 15 must stay zero for
        // this. With near 1 and far 3, elements 10 and 14 are -2 and -3: z = -1 gives -1/1 = -1,
        // and z = -3 gives 3/3 = 1.
        m.m[11] = -1;
        m.m[14] = -2 * farPlane * nearPlane / (farPlane - nearPlane);
    }
}
