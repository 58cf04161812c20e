#pragma once
// A region that paints a known picture into the cache it is drawn into: its own pixel (x, y) becomes
// (x mod 256, y mod 256, 128), opaque, inside the clip only. It counts its paints.
#include "Qov/Interface/Region.h"
#include "Qov/Interface/RegionCache.h"

namespace QovTest
{
    inline uint32_t PatternAt(int x, int y) { return 0xFF000000u | uint32_t(x % 256) << 16 | uint32_t(y % 256) << 8 | 128u; }

    class PatternRegion : public Qov::UI::Region
    {
    public:
        explicit PatternRegion(const Qov::Rect& rect)
        {
            SetRect(rect);
            SetFlags(Qov::UI::RegionFlag::kDefault);
        }
        void DrawContent(Qov::UI::RegionCache* target, const Qov::Point& position, const Qov::Rect& clip) override
        {
            ++paints;
            lastClip = clip;
            if (!target)
                return;
            Qov::PixelBuffer& pixels = target->GetPixels();
            const Qov::Rect area = Qov::Rect::Intersect(clip, pixels.GetBounds());
            for (int y = area.y; y < area.y + area.height; ++y)
                for (int x = area.x; x < area.x + area.width; ++x)
                    pixels.SetPixel({x, y}, PatternAt(x - position.x, y - position.y), pixels.GetBounds());
        }
        int paints = 0;
        Qov::Rect lastClip{};
    };
}
