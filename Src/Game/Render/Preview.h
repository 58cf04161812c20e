#pragma once
// Preview: the level screen's picture of a level's bridge ("PreviewImage"), a static control that shows a picture
// it does not own, unscaled from its top-left corner over an opaque black ground. Without a picture it is the
// plain static (its text). The screen sets the picture and redraws the control.
#include "Qov/Interface/EditBox.h"

namespace Qov {
class PixelBuffer;
}

namespace Trellan {

class Preview : public Qov::UI::Static {
public:
    Preview() = default;

    // Not owned; null brings back the static's own drawing. Takes effect at the next redraw.
    Qov::PixelBuffer* picture = nullptr;

    void DrawContent(Qov::UI::RegionCache* target, const Qov::Point& position, const Qov::Rect& clip) override;

protected:
    ~Preview() override = default;
};

} // namespace Trellan
