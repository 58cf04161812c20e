/*
 * Checks the running program's own name, folder and path, so the test binary must be called
 * TestPlatform.
 */
#include "Qov/Platform/ProcessInfo.h"

#include <gtest/gtest.h>

TEST(ProcessInfo, NamesTheRunningTestProgram)
{
    EXPECT_EQ(Qov::Platform::ExecutableStem(), "TestPlatform");
    const std::string folder = Qov::Platform::ExecutableFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(Qov::Platform::ExecutablePath(), folder + "/TestPlatform");
}
