#pragma once
// CursorSprite: a cursor picture (a cursor resource: a bitmap with a hot spot) shown in a canvas of its own and
// kept at a point, the hot spot on the point: the mouse pointer, an edit box's caret, a menu's drop arrow. The
// canvas layer's enabled flag shows and hides it.
#include "Qov/KernelResource/Resource.h"
#include "Qov/KernelStandard/Math/Point.h"
#include "Qov/KernelStandard/Text/PooledString.h"

#include <cstdint>

namespace Qov
{
    class Canvas;
    class ResourceDatabase;

    class CursorSprite
    {
    public:
        static constexpr int32_t kLayerOrder = 20000;

        CursorSprite() = default;
        ~CursorSprite();
        CursorSprite(const CursorSprite&) = delete;
        CursorSprite& operator=(const CursorSprite&) = delete;

        // Takes the cursor of that name from the database and shows it; false when it cannot be locked (no canvas
        // is made or changed then).
        bool SetCursor(ResourceDatabase* database, const char* name);
        // Changes the shown cursor; the same cursor again changes nothing. The new canvas keeps the old one's
        // visibility; a cursor that cannot be locked leaves the old picture on screen.
        bool SetCursor(Resource* cursor);
        // Keeps the hot spot on the point.
        void SetPosition(Point point);
        void SetLayerOrder(int32_t order);

        Point GetPoint() const { return m_point; }
        Resource* GetCursor() const { return m_cursor.resource; }
        const PooledString& GetCursorName() const { return m_name; }
        Canvas* GetCanvas() const { return m_canvas; }

    private:
        bool Show(bool byResource);

        Point m_point;
        ResourceRef m_cursor;
        PooledString m_name;
        Canvas* m_canvas = nullptr;
    };
}
