#pragma once
// Shared test helpers: a recording display opened over a given options text.
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/RenderSystem/RecordingDisplay.h"

#include <memory>
#include <string>

namespace QovTest
{
    // Options from a short form "A B=1": each word becomes "-A -B=1".
    inline void ParseOptions(Qov::Options& options, const char* words)
    {
        std::string text;
        const char* p = words;
        while (*p)
        {
            while (*p == ' ')
                ++p;
            if (!*p)
                break;
            text += '-';
            while (*p && *p != ' ')
                text += *p++;
            text += ' ';
        }
        options.Parse(text.c_str());
    }

    struct OpenedDisplay
    {
        explicit OpenedDisplay(const char* optionsText = "")
        {
            ParseOptions(options, optionsText);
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
