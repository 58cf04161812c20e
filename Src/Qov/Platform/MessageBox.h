#pragma once

#include <string>

namespace Qov::Platform
{
    // True when a desktop could show a dialog: a display is named in the environment and no automated run
    // (the variable CI) asks for silence.
    bool DialogsPossible();

    // A modal message box with up to two buttons. The first button answers on Enter, the last on Escape and
    // when the box is closed. Returns the index of the chosen button, or -1 when the box could not be shown.
    // Texts are UTF-8.
    int ShowMessageBox(const char* title, const char* text, const char* const* buttons, int buttonCount, bool error);

    // What ShowMessageBox shows through: tests and tools may answer in its place; null restores the system's box.
    using MessageBoxHandler = int (*)(const char* title, const char* text, const char* const* buttons,
                                      int buttonCount, bool error);
    void SetMessageBoxHandler(MessageBoxHandler handler);

    // A text cut to at most maxLines lines so that a box showing it fits the display: when lines are left out, the
    // last line kept says how many ("... and 12 more lines").
    std::string FitMessageLines(const std::string& text, int maxLines);

    // Hands a file to the desktop's program for it (the file's address, "file://" and its absolute path); false
    // when nothing could take it.
    bool OpenFileWithDesktop(const char* path);
    using FileOpener = bool (*)(const char* path);
    // Null restores the desktop's opener.
    void SetFileOpener(FileOpener opener);
}
