#pragma once
// The log's lines while a tap lives: the tap goes with it, whatever the test's path out.
#include "Qov/KernelStandard/Run/Log.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace QovTest
{
    struct LogTap
    {
        LogTap()
        {
            Qov::Log::SetTap([](const char* line, void* context) { static_cast<LogTap*>(context)->lines.push_back(line); },
                             this);
        }
        ~LogTap() { Qov::Log::SetTap(nullptr, nullptr); }
        LogTap(const LogTap&) = delete;
        LogTap& operator=(const LogTap&) = delete;
        // Whether one line holds every one of the parts.
        bool Names(std::initializer_list<std::string> parts) const
        {
            for (const std::string& line : lines)
            {
                bool all = true;
                for (const std::string& part : parts)
                    all = all && line.find(part) != std::string::npos;
                if (all)
                    return true;
            }
            return false;
        }
        std::string First() const { return lines.empty() ? "(no log line)" : lines.front(); }
        std::string Text() const
        {
            std::string text;
            for (const std::string& line : lines)
                text += line;
            return text;
        }
        std::vector<std::string> lines;
    };
}
