/*
 * Draws the scene mirrored at the water plane into a corner of the frame buffer and copies the
 * picture into a texture, with its depth as well when the target is flat. Init makes the camera,
 * the viewport and the texture, and LayoutTarget derives the rectangle that BeginTarget,
 * GetCopySource and CopyToTexture share. For a new picture Update has to place the mirrored camera
 * and collect the scene before Render draws it. Render clears the enabled flag at its end, so the
 * flag must be set again for the next one.
 */
#include "Qov/Water/WaterReflectionCamera.h"

#include "Qov/KernelResources/PixelBuffer.h"
#include "Qov/Render3DCore/Camera.h"
#include "Qov/Render3DCore/MultiPassRender.h"
#include "Qov/Render3DCore/Particle.h"
#include "Qov/RenderSystem/Display.h"
#include "Qov/RenderSystem/DisplayTexture.h"
#include "Qov/RenderSystem/RenderKernel.h"
#include "Qov/RenderSystem/Texture.h"
#include "Qov/RenderSystem/TextureFormat.h"
#include "Qov/RenderSystem/TextureManager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace Qov
{
    namespace
    {
        // Counts the reflection textures made in this run; the first is 1.
        int g_reflectionTextureCount = 0;

        // The display's viewport and scissor become the rectangle, each only when the cached one differs.
        void SetReflectionRect(Display& display, const DisplayRect& rect)
        {
            // The context remembers what was last sent to the display. Each set below stores its
            // value there in the same step, because the next comparison relies on it.
            Display::DisplayContext* c = display.GetContext();
            if (!(c->viewport == rect))
            {
                display.SetViewport(rect);
                c->viewport = rect;
            }
            if (!(c->scissor == rect))
            {
                display.SetScissor(rect);
                c->scissor = rect;
            }
        }

        // The width and height of the display mode (the display's own size where it names no mode).
        void ModeSize(Display& display, int32_t& width, int32_t& height)
        {
            const DisplayMode& mode = display.GetCurrentMode();
            width = mode.width > 0 ? mode.width : display.GetWidth();
            height = mode.height > 0 ? mode.height : display.GetHeight();
        }
    }

    // ---- WaterReflectionViewport ----

    void WaterReflectionViewport::BeginDraw()
    {
        RenderKernel* kernel = GetKernel();
        Display* display = GetDisplay();
        if (!kernel || !display)
            return;
        Display::DisplayContext* c = display->GetContext();
        kernel->BeginCaches(display, this);
        display->EnableDepthWriteCached(true);
        display->EnableDepthTestCached(true);
        display->EnableAlphaTestCached(true);
        // The alpha function and its reference are sent together, so a difference in either one
        // sends both and updates both cached values.
        if (!(c->alphaFunction == 5 && c->alphaReference == 0.0f))
        {
            display->SetAlphaFunc(5, 0.0f);
            c->alphaFunction = 5;
            c->alphaReference = 0.0f;
        }
    }

    void WaterReflectionViewport::Draw()
    {
        Display* display = GetDisplay();
        if (!display)
            return;
        // Items may queue nothing further while drawing; index so a growing list stays valid.
        for (size_t i = 0; i < m_items.size(); ++i)
        {
            // The item is copied: if the list grew during the draw, a reference into it could be
            // left pointing at freed storage.
            RenderItem item = m_items[i];
            if (item.element)
                item.element->Draw(display, this, item);
        }
    }

    // ---- WaterReflectionCamera ----

    WaterReflectionCamera::WaterReflectionCamera() : Layer(PooledString("WaterReflectionCamera"), -20, true) {}

    // The viewport was built on the camera, so it is deleted before the camera's reference is
    // released. The camera, the texture and the depth surface are reference counted, while the
    // viewport is owned outright. The source camera is left alone, as no reference to it is taken
    // here.
    WaterReflectionCamera::~WaterReflectionCamera()
    {
        delete m_viewport;
        if (m_camera)
            m_camera->Release();
        if (m_texture)
            m_texture->Release();
        if (m_depthSurface)
            m_depthSurface->Release();
    }

    // Can be called again: an existing camera, viewport and texture are kept, and width and height
    // count only while there is no texture. The source camera, the priority and the field of view
    // are taken over on each call.
    bool WaterReflectionCamera::Init(RenderKernel* kernel, int width, int height, Camera* source, int32_t order,
                                     float fieldOfView, float aspect, bool cube)
    {
        m_sourceCamera = source;
        m_renderKernel = kernel;
        SetPriority(order);
        if (!m_texture)
        {
            m_textureWidth = width;
            m_textureHeight = height;
        }
        if (!m_camera)
            m_camera = new Camera();
        // The angle comes in degrees and is turned into radians, as 0.0055555557 is 1/180: 90
        // degrees become about 1.5708.
        m_camera->SetFieldOfView(fieldOfView * 3.1415927f * 0.0055555557f, aspect);
        if (!m_viewport)
        {
            // One texel is left free on each side, the same border LayoutTarget gives a flat
            // target: a width of 256 is drawn 254 wide, starting at 1.
            const ViewRect rect{1, 1, m_textureWidth - 2, m_textureHeight - 2};
            m_viewport = new WaterReflectionViewport(m_camera, &rect);
            // The viewport stays disabled because this class runs it by hand: CollectScene and
            // ClearScene begin its frame, and Render draws it.
            m_viewport->SetEnabled(false);
            m_viewport->SetClearColor(0, 0, 0, 1);
            m_viewport->SetClearFlags(0);
        }
        CreateTexture(cube, !m_texture, 0, 0);
        return true;
    }

    // Switches between a flat and a cube target and, when create is set, makes a new texture.
    // Nothing happens if the kind stays the same and a texture exists or none is wanted. Without
    // create, only the layout of the present texture is worked out again. A width and height of 0
    // keep the stored size.
    void WaterReflectionCamera::CreateTexture(bool cube, bool create, int width, int height)
    {
        const bool current = (m_flags & kCube) != 0;
        if (cube == current && (m_texture || !create))
            return;
        m_flags = cube ? uint8_t(m_flags | kCube) : uint8_t(m_flags & ~kCube);
        if (!create)
        {
            LayoutTarget();
            return;
        }
        if (width > 0 && height > 0)
        {
            m_textureWidth = width;
            m_textureHeight = height;
        }
        Display* display = m_renderKernel ? m_renderKernel->GetDisplay() : GetDisplay();
        if (!display)
            return;
        char name[64];
        std::snprintf(name, sizeof name, "WaterReflectionCameraTexture%d", ++g_reflectionTextureCount);
        TextureDescription d;
        d.format = kTexRGBA8888;
        d.levels = 1;
        d.minFilter = d.magFilter = 1;
        d.tileS = d.tileT = 1;
        if (cube)
        {
            d.dimension = 1;
            d.depth = 6;
        }
        else
        {
            // The picture is drawn in the frame buffer first, so a flat texture may not exceed the
            // display mode. Each side is halved on its own until it fits: 1024 x 1024 in an 800 x
            // 600 mode becomes 512 x 512. A mode size of 0 skips the test.
            int32_t modeWidth = 0, modeHeight = 0;
            ModeSize(*display, modeWidth, modeHeight);
            while (modeWidth > 0 && m_textureWidth > modeWidth)
                m_textureWidth /= 2;
            while (modeHeight > 0 && m_textureHeight > modeHeight)
                m_textureHeight /= 2;
        }
        d.size = {m_textureWidth, m_textureHeight};
        DisplayTexture* surface = display->CreateTexture();
        if (!surface)
            return;
        if (!surface->Create(d))
        {
            surface->Release();
            return;
        }
        RenderKernel* kernel = m_renderKernel ? m_renderKernel : GetKernel();
        auto* texture = new Texture(PooledString(name), kernel ? kernel->GetTextureManager() : nullptr, surface, 0);
        // The old texture is released only now, when its successor exists, so a failed creation
        // above leaves it in place.
        if (m_texture)
            m_texture->Release();
        m_texture = texture;
        LayoutTarget();
    }

    // Takes a reference to the given texture in place of one made by CreateTexture. The new
    // reference is added before the old one is released, so passing the texture already held
    // cannot destroy it in between.
    void WaterReflectionCamera::SetTexture(Texture* texture, bool cube)
    {
        m_flags = cube ? uint8_t(m_flags | kCube) : uint8_t(m_flags & ~kCube);
        if (texture)
            texture->AddRef();
        if (m_texture)
            m_texture->Release();
        m_texture = texture;
        LayoutTarget();
    }

    // Adds a reference for the caller, who must release it; the result is null while there is no
    // texture.
    Texture* WaterReflectionCamera::GetTexture() const
    {
        if (m_texture)
            m_texture->AddRef();
        return m_texture;
    }

    // Derives the drawn rectangle, the copy offset and the sizes from the present texture, fills
    // the texture with the clear colour and refreshes the depth copy. It has to run after each
    // change of texture or of the cube flag, since drawing and copying both use these values.
    void WaterReflectionCamera::LayoutTarget()
    {
        // Without a texture there is nothing to lay out: the rectangle stays as it is until one comes.
        if (!m_texture)
            return;
        m_surface = m_texture->GetDisplayTexture();
        const Size size = m_texture->GetSize();
        m_textureWidth = size.width;
        m_textureHeight = size.height;
        Display* display = m_renderKernel ? m_renderKernel->GetDisplay() : GetDisplay();
        int32_t modeWidth = 0, modeHeight = 0;
        if (display)
            ModeSize(*display, modeWidth, modeHeight);
        if ((m_flags & kCube) && m_camera && m_camera->GetNear() > 0.0f)
        {
            // For a cube target the picture covers just the part of the face that the camera sees:
            // half the camera's width over its near distance. With a width of 1 and a near
            // distance of 1 the fraction is 0.5, so a 256 texel face gets 128 drawn texels, and
            // the copy offset of 64 centres them.
            m_fractionX = m_camera->GetWidth() * 0.5f / m_camera->GetNear();
            m_fractionY = m_camera->GetHeight() * 0.5f / m_camera->GetNear();
            int32_t drawnWidth = int32_t(float(m_textureWidth) * m_fractionX);
            int32_t drawnHeight = int32_t(float(m_textureHeight) * m_fractionY);
            if (modeWidth > 0)
                drawnWidth = std::min(drawnWidth, modeWidth);
            if (modeHeight > 0)
                drawnHeight = std::min(drawnHeight, modeHeight);
            m_copyOffsetX = (m_textureWidth - drawnWidth) / 2;
            m_copyOffsetY = (m_textureHeight - drawnHeight) / 2;
            m_viewportX = m_viewportY = 0;
            m_viewportWidth = drawnWidth;
            m_viewportHeight = drawnHeight;
        }
        else
        {
            m_fractionX = m_fractionY = 1.0f;
            m_copyOffsetX = m_copyOffsetY = 0;
            // A flat target is filled whole. The view keeps a border of one texel, which
            // BeginTarget clears and CopyToTexture copies along, so the edge texels hold the clear
            // colour and not part of the scene.
            m_viewportX = m_viewportY = 1;
            m_viewportWidth = m_textureWidth - 2;
            m_viewportHeight = m_textureHeight - 2;
        }
        if (m_viewport)
        {
            m_viewport->SetOrigin(m_viewportX, m_viewportY);
            m_viewport->SetSize(m_viewportWidth, m_viewportHeight);
        }
        if (!m_surface || m_textureWidth < 1 || m_textureHeight < 1)
            return;
        const Colour clear = m_viewport ? m_viewport->GetClearColour() : Colour{0, 0, 0, 1};
        // Clamping keeps each channel within its 8 bits in the word below, and the alpha is fixed
        // at 1. Black therefore gives 0xFF000000.
        const Colour c{std::clamp(clear.r, 0.0f, 1.0f), std::clamp(clear.g, 0.0f, 1.0f),
                       std::clamp(clear.b, 0.0f, 1.0f), 1.0f};
        PixelBuffer image;
        if (!image.Create({m_textureWidth, m_textureHeight}, 0, PixelBuffer::kARGB, nullptr, 0) || !image.GetData())
            return;
        const uint32_t word = uint32_t(std::lround(c.a * 255.0f)) << 24 | uint32_t(std::lround(c.r * 255.0f)) << 16 |
                              uint32_t(std::lround(c.g * 255.0f)) << 8 | uint32_t(std::lround(c.b * 255.0f));
        for (int32_t row = 0; row < m_textureHeight; ++row)
        {
            auto* pixels = reinterpret_cast<uint32_t*>(image.GetRow(row));
            std::fill(pixels, pixels + m_textureWidth, word);
        }
        // The same image goes to all six faces of a cube or to the single flat one, so the texture
        // has defined contents before the first copy.
        const int faces = (m_flags & kCube) ? 6 : 1;
        for (int face = 0; face < faces; ++face)
            m_surface->Upload(0, kTexRGBA8888, image, face);
        CreateDepthTexture();
    }

    // Keeps a depth texture of the same size as a flat colour texture. One that still fits is
    // reused; otherwise it is released first, and a cube target ends up with none. A null
    // m_depthSurface is a normal state, which CopyToTexture checks for.
    void WaterReflectionCamera::CreateDepthTexture()
    {
        const bool fits = m_depthSurface && !(m_flags & kCube) && m_depthSurface->GetWidth() == m_textureWidth &&
                          m_depthSurface->GetDescription().size.height == m_textureHeight;
        if (fits)
            return;
        if (m_depthSurface)
            m_depthSurface->Release();
        m_depthSurface = nullptr;
        Display* display = m_renderKernel ? m_renderKernel->GetDisplay() : GetDisplay();
        if ((m_flags & kCube) || !display)
            return;
        DisplayTexture* surface = display->CreateTexture();
        if (!surface)
            return;
        TextureDescription d;
        d.format = kTexDepth24;
        d.levels = 1;
        // Nearest texels: a depth between a deck's and the sky's behind it is no point of either.
        d.minFilter = d.magFilter = 0;
        d.tileS = d.tileT = 1;
        d.size = {m_textureWidth, m_textureHeight};
        // Storage only: every frame's copy fills it.
        PixelBuffer storage;
        if (!surface->Create(d) ||
            !storage.Create({m_textureWidth, m_textureHeight}, 0, PixelBuffer::kNoMemory, PixelBuffer::kNoPixelMemory, 0) ||
            !surface->Upload(0, kTexDepth24, storage, 0))
        {
            surface->Release();
            return;
        }
        m_depthSurface = surface;
    }

    void WaterReflectionCamera::SetClearColour(float red, float green, float blue)
    {
        if (m_viewport)
            m_viewport->SetClearColor(red, green, blue, 1.0f);
    }

    void WaterReflectionCamera::SetSceneRoot(Particle* root)
    {
        if (m_camera)
            m_camera->SetSceneRoot(root);
    }

    void WaterReflectionCamera::GetViewportRect(int32_t& x, int32_t& y, int32_t& width, int32_t& height) const
    {
        x = m_viewportX;
        y = m_viewportY;
        width = m_viewportWidth;
        height = m_viewportHeight;
    }

    // Gives the lower left corner of the copied area, counted from the bottom of the display. With
    // a display height of 768 and a 254 high view at offset 1, y is 768 - 254 - 2 = 512, the same
    // row at which BeginTarget's clear starts.
    void WaterReflectionCamera::GetCopySource(int32_t& x, int32_t& y) const
    {
        Display* display = m_renderKernel ? m_renderKernel->GetDisplay() : GetDisplay();
        x = 0;
        y = (display ? display->GetHeight() : 0) - m_viewportHeight - 2 * m_viewportY;
    }

    // Begins a viewport frame with the scene root taken out, so nothing from the scene is
    // collected, and then puts the root back for later frames.
    void WaterReflectionCamera::ClearScene()
    {
        if (!m_camera || !m_viewport)
            return;
        Particle* root = m_camera->GetSceneRoot();
        m_camera->SetSceneRoot(nullptr);
        m_viewport->BeginFrame(0.0f);
        m_camera->SetSceneRoot(root);
    }

    void WaterReflectionCamera::CollectScene()
    {
        if (!m_viewport)
            return;
        m_viewport->BeginFrame(0.0f);
        m_flags |= kHasScene;
    }

    void WaterReflectionCamera::Update(float)
    {
        // The eye must be above the water by more than a small margin; at or below the surface no
        // mirrored view is set up.
        const bool working = (m_flags & kEnabled) && m_camera && m_sourceCamera &&
                             m_sourceCamera->GetPosition().z > m_waterHeight + 0.0001f;
        if (!working)
        {
            // The emptying runs once, on the first update that finds no work after a collected
            // scene; kHasScene keeps later idle updates from repeating it.
            if (m_flags & kHasScene)
            {
                ClearScene();
                m_flags &= uint8_t(~kHasScene);
            }
            return;
        }
        const Vector3& p = m_sourceCamera->GetPosition();
        const Vector3 f = m_sourceCamera->Forward();
        const Vector3& u = m_sourceCamera->GetUp();
        const float h2 = 2.0f * m_waterHeight;
        // A height z is mirrored to 2h - z: with the water at 2, an eye at 5 goes to -1. The
        // target is the mirrored point one forward step ahead, so a camera looking down becomes
        // one looking up.
        const Vector3 mirrored(p.x, p.y, h2 - p.z);
        const Vector3 target(p.x + f.x, p.y + f.y, h2 - (p.z + f.z));
        // This is the mirrored up vector negated. Mirroring alone would swap left and right
        // handedness, which a LookAt camera cannot express; with the sign turned, a level camera
        // keeps its up of (0, 0, 1).
        const Vector3 upHint(-u.x, -u.y, u.z);
        if (m_boundsMax.x == -kEmpty)
            m_distance = 100.0f;
        else
        {
            // The corner is picked axis by axis from the signs of the source camera's forward
            // direction. The distance to it is measured from the mirrored eye, and 100 stands in
            // when the bounds are unset or the corner lies within 0.01 of the eye on every axis.
            const Vector3 corner(f.x >= 0.0f ? m_boundsMax.x : m_boundsMin.x, f.y >= 0.0f ? m_boundsMax.y : m_boundsMin.y,
                                 f.z >= 0.0f ? m_boundsMax.z : m_boundsMin.z);
            const Vector3 d = corner - mirrored;
            const bool same = std::fabs(d.x) <= 0.01f && std::fabs(d.y) <= 0.01f && std::fabs(d.z) <= 0.01f;
            m_distance = same ? 100.0f : d.Length();
        }
        m_camera->SetPosition(mirrored);
        m_camera->LookAt(target, upHint);
        CollectScene();
    }

    // The order matters: BeginTarget applies the projection that ComputeMatrices reads back from
    // the display, and the copy must be taken before RestoreFrame clears the same area.
    void WaterReflectionCamera::Render()
    {
        if (!(m_flags & kEnabled) || !m_camera || !m_sourceCamera || !m_viewport)
            return;
        BeginTarget();
        ComputeMatrices();
        m_viewport->BeginDraw();
        m_viewport->Draw();
        m_viewport->ViewPort::EndDraw();
        CopyToTexture();
        RestoreFrame();
    }

    void WaterReflectionCamera::ClearTarget(uint32_t mode, int32_t x, int32_t y, int32_t width, int32_t height)
    {
        ClearRect(mode, x, y, width, height, m_viewport ? m_viewport->GetClearColour() : Colour{0, 0, 0, 1});
    }

    // Clears the corner used for the reflection to the frame's own colour, border included, so the
    // mirrored picture does not show in the main view. With m_keepFrame set, it stays.
    void WaterReflectionCamera::RestoreFrame()
    {
        if (GetDisplay() && !m_keepFrame)
            ClearRect(7, 0, 0, m_viewportWidth + 2 * m_viewportX, m_viewportHeight + 2 * m_viewportY, m_frameColour);
    }

    void WaterReflectionCamera::ClearRect(uint32_t mode, int32_t x, int32_t y, int32_t width, int32_t height,
                                          const Colour& clear)
    {
        Display* display = GetDisplay();
        if (!display)
            return;
        Display::DisplayContext* c = display->GetContext();
        // Callers count y from the top and the display from the bottom, hence the flip: y 0 and
        // height 256 on a 768 high display start at 512.
        SetReflectionRect(*display, DisplayRect{x, display->GetHeight() - y - height, width, height});
        if (!(c->clearColour == clear))
        {
            display->SetClearColour(clear);
            c->clearColour = clear;
        }
        if (c->clearDepth != 1.0f)
        {
            display->SetClearDepth(1.0f);
            c->clearDepth = 1.0f;
        }
        if (c->clearStencil != 0)
        {
            display->SetClearStencil(0);
            c->clearStencil = 0;
        }
        // Depth writes must be on, because a clear leaves the depth buffer untouched while they
        // are off.
        display->EnableDepthWriteCached(true);
        display->Clear(mode);
    }

    void WaterReflectionCamera::BeginTarget()
    {
        Display* display = GetDisplay();
        if (!display)
            return;
        // The clear takes in the border around the view; the rectangle is then narrowed so that
        // the scene cannot draw over it.
        ClearTarget(3, 0, 0, m_viewportWidth + 2 * m_viewportX, m_viewportHeight + 2 * m_viewportY);
        SetReflectionRect(*display, DisplayRect{m_viewportX, display->GetHeight() - m_viewportY - m_viewportHeight,
                                                m_viewportWidth, m_viewportHeight});
        m_camera->ApplyProjection(GetKernel());
        SetMultiPassFlag(false);
    }

    void WaterReflectionCamera::ComputeMatrices()
    {
        if (Display* display = GetDisplay())
            display->GetProjectionMatrix(m_projectionMatrix);
        m_mirroredPosition = m_camera->GetPosition();
        m_mirroredDirection = m_camera->Forward();
        // The inverse leads from the source camera's view space back to the world, and the
        // mirrored view leads on from there. The copy is inverted, so the source camera keeps its
        // own matrix.
        Matrix4 inverse = m_sourceCamera->GetViewMatrix();
        inverse.Invert();
        m_textureMatrix = m_camera->GetViewMatrix();
        m_textureMatrix.MultiplyInPlace(inverse);
    }

    void WaterReflectionCamera::CopyToTexture()
    {
        // Turns the flag that BeginTarget switched off on again.
        SetMultiPassFlag(true);
        Display* display = GetDisplay();
        // Exactly the rectangle BeginTarget cleared: from the left edge and the row below the drawn one.
        if (display && m_surface)
        {
            int32_t x = 0, y = 0;
            GetCopySource(x, y);
            const Rect rectangle{m_copyOffsetX, m_copyOffsetY, m_viewportWidth + 2 * m_viewportX,
                                 m_viewportHeight + 2 * m_viewportY};
            m_surface->CopyFromFrameBuffer(0, Point{x, y}, rectangle, 0);
            // Depth is copied from the same source to the same place as the colour, so the texels
            // of both textures match.
            if (m_depthSurface)
                m_depthSurface->CopyFromFrameBuffer(0, Point{x, y}, rectangle, 0);
        }
        // Uses up the request: Update and Render do nothing new until kEnabled is set again, while
        // kHasReflection records that a picture was made.
        m_flags = uint8_t((m_flags & ~kEnabled) | kHasReflection);
    }
}
