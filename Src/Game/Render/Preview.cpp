/*
 * Fills the control's rectangle with opaque black and copies the picture over it from the same
 * top-left corner, or leaves the drawing to the static base when no picture is set.
 */
#include "Game/Render/Preview.h"

#include "Qov/Interface/RegionCache.h"
#include "Qov/Interface/RegionFactory.h"
#include "Qov/KernelResources/PixelBuffer.h"

namespace Trellan {

namespace {
constexpr uint32_t kOpaqueBlack = 0xFF000000u;
} // namespace

void Preview::DrawContent(Qov::UI::RegionCache* target, const Qov::Point& position, const Qov::Rect& clip)
{
    if (!picture)
    {
        Static::DrawContent(target, position, clip);
        return;
    }
    if (!target)
        return;
    Qov::PixelBuffer& pixels = target->GetPixels();
    const Qov::Rect area{position.x, position.y, GetWidth(), GetHeight()};
    pixels.DrawRect(area, kOpaqueBlack, Qov::PixelBuffer::kFilled, clip);
    // A clip narrower or lower than a pixel stands for the whole target.
    const Qov::Rect pictureClip = clip.width < 1 || clip.height < 1 ? pixels.GetBounds() : clip;
    // The source is the picture's full bounds, so a picture larger than the control is cut by this
    // clip, not by the control's rectangle.
    pixels.BlitOpaque(*picture, position, picture->GetBounds(), pictureClip);
}

} // namespace Trellan

namespace Qov::PluginRegistration {
void RegisterPreviewControl(const PluginEntry& entry) { UI::RegisterRegionClass<Trellan::Preview>(entry); }
} // namespace Qov::PluginRegistration
