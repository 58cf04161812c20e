/*
 * Draws one camera's view of a scene into a rectangle of the display and answers picking and
 * screen-space queries for it. BeginFrame has the camera gather render items, BeginDraw sets up
 * caches, viewport and render state, Draw clears and draws the items, and EndDraw flushes the
 * caches and resets state; they must run in that order. State changes are compared with the values
 * kept in the DisplayContext and skipped when equal, so each direct display call must update that
 * record too. The view's own rectangle counts y from the top, display rectangles from the bottom.
 */
#include "Qov/Render3DCore/ViewPort.h"

#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/RenderSystem/Display.h"
#include "Qov/RenderSystem/RenderKernel.h"

#include <algorithm>
#include <cmath>

namespace Qov
{
    namespace
    {
        const PooledString& ViewPortLayerName()
        {
            // Built on the first call, so the name exists by the time a constructor needs it,
            // whatever the order of static initialisation.
            static const PooledString name("ViewPort");
            return name;
        }

        ViewRect WholeDisplay(const Layer& layer)
        {
            ViewRect rect;
            if (Display* display = layer.GetDisplay())
            {
                rect.width = display->GetWidth();
                rect.height = display->GetHeight();
            }
            return rect;
        }
    }

    ViewPort::ViewPort(Camera* camera) : Layer(ViewPortLayerName(), 0, true)
    {
        ViewRect whole = WholeDisplay(*this);
        SetCamera(camera, &whole);
    }

    ViewPort::ViewPort(Camera* camera, const ViewRect* rectangle) : Layer(ViewPortLayerName(), 0, true)
    {
        SetCamera(camera, rectangle);
    }

    // Besides the camera this resets the clear values, the clear mask and the letterbox flag and
    // enables the layer, so custom settings must be made after it. A null rectangle restores the
    // default one with both factors at 1.
    void ViewPort::SetCamera(Camera* camera, const ViewRect* rectangle)
    {
        m_camera = camera;
        if (rectangle)
        {
            SetOrigin(rectangle->x, rectangle->y);
            SetSize(rectangle->width, rectangle->height);
        }
        else
        {
            m_rect = ViewRect();
            m_heightFactor = m_widthFactor = 1.0f;
        }
        m_clearColour = Colour{0.2f, 0.2f, 0.2f, 1.0f};
        m_clearDepth = 1.0f;
        m_clearStencil = 0;
        m_clearMask = 7;
        m_flags &= ~kLetterbox;
        SetEnabled(true);
        RenderKernel* kernel = GetKernel();
        if (kernel && kernel->GetCore() && kernel->GetCore()->options)
            kernel->GetCore()->options->GetFloat("alphamaskvalue", m_alphaReference, m_alphaReference);
    }

    void ViewPort::SetOrigin(int32_t x, int32_t y)
    {
        m_rect.x = x;
        m_rect.y = y;
    }

    void ViewPort::SetSize(int32_t width, int32_t height)
    {
        m_rect.width = width;
        m_rect.height = height;
        // The longer side gets factor 1 and the shorter its share of it: 1920 by 1080 gives a
        // height factor of 0.5625, 600 by 800 a width factor of 0.75. An empty 0 by 0 view takes
        // the other branch and ends with 1 and 1, without dividing by zero.
        if (height < width)
        {
            m_heightFactor = static_cast<float>(height) / static_cast<float>(width);
            m_widthFactor = 1.0f;
        }
        else
        {
            m_heightFactor = 1.0f;
            m_widthFactor = height > 0 ? static_cast<float>(width) / static_cast<float>(height) : 1.0f;
        }
    }

    void ViewPort::SetClearColor(float red, float green, float blue, float alpha)
    {
        m_clearColour = Colour{red, green, blue, alpha};
    }

    DisplayRect ViewPort::GetDisplayRect() const
    {
        Display* display = GetDisplay();
        int32_t height = display ? display->GetHeight() : 0;
        // Turns y over: on a display 1080 high, a view at y = 100 with height 200 starts at 1080 -
        // 100 - 200 = 780 from the bottom.
        return DisplayRect{m_rect.x, height - m_rect.y - m_rect.height, m_rect.width, m_rect.height};
    }

    bool ViewPort::SupportsPick(float, float) { return true; }
    bool ViewPort::SupportsAreaPick(float, float, float, float) { return true; }

    // Returns the node hit by the ray through the given point, or null. On a miss m_lastPick keeps
    // the point of the previous hit.
    Particle* ViewPort::Pick(float x, float y)
    {
        CollisionResult result(CollisionResult::kFar);
        if (!m_camera || m_camera->GetNear() == 0.0f)
            return nullptr;
        Particle* root = m_camera->GetSceneRoot();
        if (!root)
            return nullptr;
        Line ray = m_camera->ScreenToWorldRay(x, y);
        if (!root->TestCollision(ray, result, nullptr))
            return nullptr;
        m_lastPick = result.point;
        return result.node;
    }

    void ViewPort::SelectInRect(float ax, float ay, float bx, float by, ParticleList& out)
    {
        if (!m_camera || !m_camera->GetSceneRoot())
            return;
        PlaneList planes;
        m_camera->BuildRectPlanes(ax, ay, bx, by, planes);
        ParticleList found;
        m_camera->GetSceneRoot()->CollectInPlanes(planes, found);
        // Found nodes are appended, so entries already in the caller's list stay.
        for (Particle* node : found)
            out.PushBack(node);
    }

    void ViewPort::PickArea(float x0, float y0, float x1, float y1, std::vector<Element*>& out)
    {
        ParticleList found;
        SelectInRect(x0, y0, x1, y1, found);
        for (Particle* node : found)
            out.push_back(node);
    }

    void ViewPort::BeginFrame(float)
    {
        // The items last until the next BeginFrame, since Draw does not remove them. Without a
        // camera or scene the list stays empty and Draw only clears.
        m_items.clear();
        if (m_camera && m_camera->GetSceneRoot())
            m_camera->Render(this, Matrix4());
    }

    // A changed viewport sends both rectangles; otherwise only a differing scissor is sent. The
    // context is updated with each call, because a stale record would make a later comparison skip
    // a change that is needed.
    void ViewPort::SetViewportAndScissor(Display& display, const DisplayRect& rectangle)
    {
        Display::DisplayContext* c = display.GetContext();
        if (!(c->viewport == rectangle))
        {
            display.SetViewport(rectangle);
            display.SetScissor(rectangle);
            c->viewport = rectangle;
            c->scissor = rectangle;
        }
        else if (!(c->scissor == rectangle))
        {
            display.SetScissor(rectangle);
            c->scissor = rectangle;
        }
    }

    void ViewPort::BeginDraw()
    {
        RenderKernel* kernel = GetKernel();
        Display* display = GetDisplay();
        if (!kernel || !display)
            return;
        Display::DisplayContext* c = display->GetContext();
        // Comes before Draw, in which items such as projectors add themselves to the caches that
        // EndDraw flushes.
        kernel->BeginCaches(display, this);
        SetViewportAndScissor(*display, GetDisplayRect());
        display->EnableDepthWriteCached(true);
        display->EnableDepthTestCached(true);
        if (m_camera)
            m_camera->ApplyProjection(kernel);
        if (!(c->flagsA & Display::DisplayContext::kAlphaTest))
        {
            display->EnableAlphaTest(true);
            c->flagsA |= Display::DisplayContext::kAlphaTest;
        }
        // Clamps the reference to 0..1: 1.5 becomes 1, -0.2 becomes 0 and 0.3 stays.
        float reference = m_alphaReference > 0.0f ? std::min(m_alphaReference, 1.0f) : 0.0f;
        if (!(c->alphaFunction == 5 && c->alphaReference == reference))
        {
            display->SetAlphaFunc(5, reference);
            c->alphaFunction = 5;
            c->alphaReference = reference;
        }
    }

    void ViewPort::Draw()
    {
        Display* display = GetDisplay();
        if (!display)
            return;
        Display::DisplayContext* c = display->GetContext();
        // A mask of 0 leaves the picture as earlier layers drew it. Otherwise the clear values
        // must be in place before Clear, which uses them.
        if (m_clearMask != 0)
        {
            if (!(c->clearColour == m_clearColour))
            {
                display->SetClearColour(m_clearColour);
                c->clearColour = m_clearColour;
            }
            if (c->clearDepth != m_clearDepth)
            {
                display->SetClearDepth(m_clearDepth);
                c->clearDepth = m_clearDepth;
            }
            if (c->clearStencil != m_clearStencil)
            {
                display->SetClearStencil(m_clearStencil);
                c->clearStencil = m_clearStencil;
            }
            display->Clear(m_clearMask);
        }
        if (m_flags & kLetterbox)
        {
            const Colour black{0, 0, 0, 1};
            if (!(c->clearColour == black))
            {
                display->SetClearColour(black);
                c->clearColour = black;
            }
            // The height of one band, half of what extends the view to 16/9 of its height, rounded
            // to the nearest pixel. For a height of 720 the extension is 560 and each band 280.
            const int32_t bar =
                static_cast<int32_t>(((1.0f / 0.5625f - 1.0f) * static_cast<float>(m_rect.height) + 1.0f) * 0.5f);
            const DisplayRect own = GetDisplayRect();
            // The bands lie outside the view's own rectangle, directly above and below it.
            const DisplayRect bands[2] = {{own.x, own.y + own.height, own.width, bar}, {own.x, own.y - bar, own.width, bar}};
            for (const DisplayRect& band : bands)
            {
                SetViewportAndScissor(*display, band);
                display->Clear(kClearColour);
            }
            // The bands moved the viewport, so it goes back to the view's rectangle before the
            // items are drawn.
            SetViewportAndScissor(*display, own);
        }
        // Items may queue nothing further while drawing; index so a growing list stays valid.
        for (size_t i = 0; i < m_items.size(); ++i)
        {
            // A copy, because a reference into the list would dangle if an item added during Draw
            // made it reallocate.
            RenderItem item = m_items[i];
            if (item.element)
                item.element->Draw(display, this, item);
        }
    }

    void ViewPort::EndDraw()
    {
        RenderKernel* kernel = GetKernel();
        Display* display = GetDisplay();
        if (!kernel || !display)
            return;
        Display::DisplayContext* c = display->GetContext();
        // Cached drawing still belongs to this view, so it runs before the alpha test is switched
        // off below.
        kernel->FlushCaches(display, this);
        display->EnableDepthWriteCached(true);
        display->EnableDepthTestCached(true);
        // Lighting may still be on here, for example after a projector's pass, and would carry
        // over into the next layer.
        if (c->flagsB & Display::DisplayContext::kLighting)
        {
            display->EnableLighting(false);
            c->flagsB &= static_cast<uint8_t>(~Display::DisplayContext::kLighting);
        }
        if (c->flagsA & Display::DisplayContext::kAlphaTest)
        {
            display->EnableAlphaTest(false);
            c->flagsA &= static_cast<uint8_t>(~Display::DisplayContext::kAlphaTest);
        }
    }

    // Gives the screen rectangle around a cube: the centre is moved into eye space, the eight
    // corners around it are projected, and their pixel extent is clipped to the view. The cube is
    // aligned with the eye's axes, not the world's.
    DisplayRect ViewPort::ScreenRectOfBox(const Vector3& centre, float halfSize, const Matrix4& projection) const
    {
        const Matrix4 view = m_camera ? m_camera->BuildViewMatrix() : Matrix4();
        Vector4 eye;
        view.Transform(Vector4(centre.x, centre.y, centre.z, 1.0f), eye);
        if (eye.w != 0.0f)
            eye = Vector4(eye.x / eye.w, eye.y / eye.w, eye.z / eye.w, 1.0f);
        const float width = static_cast<float>(m_rect.width);
        const float height = static_cast<float>(m_rect.height);
        float minX = 0, maxX = 0, minY = 0, maxY = 0;
        for (int corner = 0; corner < 8; ++corner)
        {
            // Bits 0, 1 and 2 of the corner number choose the sign on x, y and z; corner 5 is +x,
            // -y, +z.
            Vector4 p(eye.x + ((corner & 1) ? halfSize : -halfSize), eye.y + ((corner & 2) ? halfSize : -halfSize),
                      eye.z + ((corner & 4) ? halfSize : -halfSize), 1.0f);
            Vector4 clip;
            projection.Transform(p, clip);
            float fx = clip.x / clip.w * 0.5f + 0.5f;
            float fy = clip.y / clip.w * 0.5f + 0.5f;
            // Maps 0..1 to a pixel index. In a view 800 wide, 0.5 gives 399.5 and rounds to 400;
            // exactly 1 starts from 799 instead of 800, so the right edge stays within the last
            // pixels.
            float px = std::nearbyint((fx == 1.0f ? width - 1.0f : fx * width) - 0.5f);
            float py = std::nearbyint((fy == 1.0f ? height - 1.0f : fy * height) - 0.5f);
            // The first corner seeds the limits; the initial zeros would otherwise stretch the box
            // to the view's corner.
            if (corner == 0 || px < minX)
                minX = px;
            if (corner == 0 || px > maxX)
                maxX = px;
            if (corner == 0 || py < minY)
                minY = py;
            if (corner == 0 || py > maxY)
                maxY = py;
        }
        const DisplayRect own = GetDisplayRect();
        // Clip in floats: a corner behind the eye can project anywhere.
        float x0 = std::max(minX + static_cast<float>(own.x), static_cast<float>(own.x));
        float y0 = std::max(minY + static_cast<float>(own.y), static_cast<float>(own.y));
        float x1 = std::min(maxX + static_cast<float>(own.x), static_cast<float>(own.x + own.width));
        float y1 = std::min(maxY + static_cast<float>(own.y), static_cast<float>(own.y + own.height));
        // The comparisons are negated so that a NaN also counts as empty. An infinite or NaN
        // origin becomes 0, since converting it to an integer is undefined.
        if (!(x1 > x0) || !(y1 > y0))
            return DisplayRect{static_cast<int32_t>(std::isfinite(x0) ? x0 : 0), static_cast<int32_t>(std::isfinite(y0) ? y0 : 0), 0, 0};
        // Only the visible part is left: in a view 800 wide at x = 0, a box from 700 to 900 gives
        // x = 700 and width 100.
        return DisplayRect{static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1 - x0),
                           static_cast<int32_t>(y1 - y0)};
    }

    Matrix4 ViewPort::GetViewMatrix() const { return m_camera ? m_camera->BuildViewMatrix() : Matrix4(); }
    Vector3 ViewPort::GetCameraPosition() const { return m_camera ? m_camera->GetPosition() : Vector3(); }

    // Refills the viewport's own array from the camera on each call, so the returned pointer shows
    // the planes of the latest call and must not outlive the viewport.
    const ViewPlane* ViewPort::GetFrustumPlanes() const
    {
        for (int i = 0; i < 6; ++i)
        {
            if (m_camera)
            {
                m_viewPlanes[i].normal = m_camera->GetPlanes()[i].m_normal;
                m_viewPlanes[i].d = m_camera->GetPlanes()[i].m_distance;
            }
            else
                m_viewPlanes[i] = ViewPlane();
        }
        return m_viewPlanes;
    }

    int32_t ViewPort::GetWindowHeight() const
    {
        Display* display = GetDisplay();
        return display ? display->GetHeight() : 0;
    }

    // Encloses the sphere in a cube of half size radius, then turns y back to counting from the
    // top: with a window 1080 high, a box at 780 with height 200 gives y = 100.
    ViewRect ViewPort::GetSphereScreenRect(const Vector3& centre, float radius, const Matrix4& projection) const
    {
        DisplayRect box = ScreenRectOfBox(centre, radius, projection);
        return ViewRect{box.x, GetWindowHeight() - box.y - box.height, box.width, box.height};
    }
}
