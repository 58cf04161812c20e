#pragma once
// Puts a level's lesson into the running or the stopped state without a script of the level's own.
#include "Game/Level/Level.h"
#include "Qov/KernelStandard/Config/ConfigParser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace Trellan::Test {

// running: a lesson that waits on its first step for a state no page sets; otherwise a level without one.
inline void SetLessonRunning(Level& level, bool running)
{
    level.tutorial = std::make_unique<Tutorial>(&level);
    if (!running)
        return;
    const char* text = "version 1.0\nTutorial { Script { Node(Start) { Condition(Control) { Control = \"never\"; "
                       "Next = \"End\"; } } } }\n";
    Qov::ConfigParser parser;
    ASSERT_EQ(parser.LoadFromMemory(text, std::strlen(text), "lesson"), Qov::ConfigParser::kLoaded);
    level.tutorial->Load(*parser.GetRoot(), &level);
    level.tutorial->Update(0.0f);
    ASSERT_TRUE(level.tutorial->IsRunning());
}

} // namespace Trellan::Test
