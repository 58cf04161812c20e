#pragma once
// A modal window that shows one picture with clickable places on it (an About box made of a picture). Over a place
// the pointer becomes the pointing hand; a click on one ends the dialog with the place's id.
#include <cstdint>

namespace Qov::Platform
{
    struct PictureHotSpot
    {
        int id;
        int x, y, width, height;
    };

    // The id of the first place that holds the point, or -1.
    int HotSpotAt(const PictureHotSpot* spots, int count, int x, int y);

    // Shows the picture (32-bit ARGB pixels, rows from the top) in a window of its size titled `title` (UTF-8)
    // until a place is clicked (its id), or Escape, Enter or closing the window answer `closeId`. -1 when no
    // window could be shown.
    int ShowPictureDialog(const char* title, const uint32_t* pixels, int width, int height,
                          const PictureHotSpot* spots, int count, int closeId);

    // What ShowPictureDialog shows through: tests may answer in its place; null restores the window.
    using PictureDialogHandler = int (*)(const char* title, const uint32_t* pixels, int width, int height,
                                         const PictureHotSpot* spots, int count, int closeId);
    void SetPictureDialogHandler(PictureDialogHandler handler);
}
