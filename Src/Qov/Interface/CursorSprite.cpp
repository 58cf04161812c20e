/*
 * Shows the mouse pointer as a small Canvas that this object owns. Both SetCursor forms store the
 * resource and call Show, which builds a new canvas and uploads the picture once; moving the
 * pointer afterwards only shifts that canvas. If Show cannot use the new cursor, the previous
 * canvas stays.
 */
#include "Qov/Interface/CursorSprite.h"

#include "Qov/Interface/Canvas.h"
#include "Qov/Interface/DirtyRectList.h"
#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/KernelResources/BitmapBaseResource.h"

namespace Qov
{
    CursorSprite::~CursorSprite() { delete m_canvas; }

    bool CursorSprite::SetCursor(ResourceDatabase* database, const char* name)
    {
        m_name = PooledString(name);
        m_cursor.Assign(database, name);
        return Show(false);
    }

    bool CursorSprite::SetCursor(Resource* cursor)
    {
        if (cursor == m_cursor.resource)
            return m_canvas != nullptr;
        // The cursor is assigned again by database and name, so one without a database cannot be
        // shown and clears the reference.
        if (cursor && cursor->GetDatabase())
            m_cursor.Assign(cursor->GetDatabase(), cursor->GetName().Text());
        else
            m_cursor.Clear();
        return Show(true);
    }

    bool CursorSprite::Show(bool byResource)
    {
        auto* cursor = dynamic_cast<BitmapBaseResource*>(m_cursor.resource);
        if (!cursor || cursor->Lock(0) != RES_OK)
            return false;
        PixelBuffer* bitmap = cursor->GetBitmap();
        Rect area = cursor->GetArea();
        if (bitmap && area.IsEmpty())
            area = bitmap->GetBounds();
        // Clipping to the bitmap keeps the row address and the upload below within its pixels.
        area = bitmap ? Rect::Intersect(area, bitmap->GetBounds()) : Rect{};
        if (area.IsEmpty() || bitmap->GetFormat() != PixelBuffer::kARGB)
        {
            cursor->Unlock();
            return false;
        }
        // Choosing a cursor by name always shows it; choosing by resource leaves a hidden sprite
        // hidden. Both this and the order are read before the old canvas is deleted.
        const bool visible = !byResource || !m_canvas || m_canvas->IsEnabled();
        const int32_t order = m_canvas ? m_canvas->GetOrder() : kLayerOrder;
        delete m_canvas;
        m_canvas = new Canvas(PooledString("Cursor"), order, true);
        m_canvas->Create({32, 32}, area);
        m_canvas->SetEnabled(visible);
        DirtyRectList whole;
        whole.Add({0, 0, area.width, area.height});
        // The list starts at 0, 0, so the pointer must address the area's corner: with area.x 8
        // the offset is 32, at 4 bytes a pixel. The lock is held until the pixels are copied.
        m_canvas->Upload(whole, whole, bitmap->GetRow(area.y) + std::int64_t(area.x) * 4, bitmap->GetPitch() / 4);
        cursor->Unlock();
        SetPosition(m_point);
        return true;
    }

    void CursorSprite::SetPosition(Point point)
    {
        // Kept even without a canvas, so that Show can place a later one.
        m_point = point;
        if (!m_canvas)
            return;
        Resource* cursor = m_cursor.resource;
        if (auto* bitmap = dynamic_cast<BitmapBaseResource*>(cursor); bitmap && bitmap->Lock(0) == RES_OK)
        {
            const Point hot = bitmap->GetHotSpot();
            bitmap->Unlock();
            // Puts the hot spot on the point: point 100, 80 with hot spot 16, 16 places the canvas
            // at 84, 64.
            m_canvas->SetPosition({point.x - hot.x, point.y - hot.y});
        }
        else
            m_canvas->SetPosition(point);
    }

    void CursorSprite::SetLayerOrder(int32_t order)
    {
        // Without a canvas the order is not kept, and the first canvas starts at kLayerOrder.
        if (m_canvas)
            m_canvas->SetPriority(order);
    }
}
