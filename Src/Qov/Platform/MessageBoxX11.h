#pragma once
// The message box drawn through Xlib: its text scrolls inside a box that fits the screen, its buttons always show.

namespace Qov::Platform
{
    // Shows the box on the X display the environment names and waits for an answer: the chosen button's index;
    // the last button when the box is closed or Escape pressed. -1 when there is no X display or font to show it
    // with (the caller then shows the box another way).
    int ShowX11MessageBox(const char* title, const char* text, const char* const* buttons, int buttonCount,
                          bool error);
}
