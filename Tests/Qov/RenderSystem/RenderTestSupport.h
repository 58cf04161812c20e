#pragma once
// Shared test helpers: a recording display opened over a given options text.
#include "Qov/KernelStandard/Options.h"
#include "Qov/RenderSystem/RecordingDisplay.h"

#include <memory>

namespace QovTest
{
    struct OpenedDisplay
    {
        explicit OpenedDisplay(const char* optionsText = "")
        {
            options.Parse(optionsText);
            display = new Qov::RecordingDisplay();
            display->Open(&options);
            display->ClearLog();
        }
        ~OpenedDisplay() { display->Release(); }
        OpenedDisplay(const OpenedDisplay&) = delete;
        OpenedDisplay& operator=(const OpenedDisplay&) = delete;

        Qov::RecordingDisplay* operator->() const { return display; }

        Qov::Options options;
        Qov::RecordingDisplay* display;
    };
}
