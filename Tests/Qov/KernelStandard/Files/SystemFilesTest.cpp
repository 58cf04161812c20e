/*
 * Checks calls that depend on the host system: the running program's own path, switching a file
 * between read-only and writable, and the performance counter measured against the steady clock.
 * The tests share no state, and the file test creates and removes its own temporary file.
 */
#include "Qov/KernelStandard/Threads/PerformanceCounter.h"
#include "Qov/KernelStandard/Files/SystemFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qov;

TEST(SystemFiles, ExecutablePathNamesThisProgramWhenItFits)
{
    char buffer[kExecutablePathSize];
    ASSERT_TRUE(GetExecutablePath(buffer));
    const std::string path = buffer;
    EXPECT_EQ(path.front(), '/');
    EXPECT_EQ(path.substr(path.rfind('/') + 1), "TestKernelStandard");

    // Filled beforehand, so the empty string afterwards must come from the failed call.
    char tooSmall[4] = "xyz";
    EXPECT_FALSE(GetExecutablePath(tooSmall, sizeof tooSmall));
    EXPECT_STREQ(tooSmall, "");
}

TEST(SystemFiles, ReadOnlyTakesWriteAccessAwayAndGivesItBack)
{
    char path[] = "/tmp/qov_readonly_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    chmod(path, 0664);

    struct stat status;
    ASSERT_TRUE(SetFileReadOnly(path, true));
    ASSERT_EQ(stat(path, &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0444u);

    ASSERT_TRUE(SetFileReadOnly(path, false));
    ASSERT_EQ(stat(path, &status), 0);
    // Only the owner gets write access back: 0664 went to 0444 and returns as 0644.
    EXPECT_EQ(status.st_mode & 0777, 0644u);

    std::remove(path);
    EXPECT_FALSE(SetFileReadOnly(path, true));
    EXPECT_FALSE(SetFileReadOnly(nullptr, false));
}

TEST(PerformanceCounter, TicksAtItsFrequencyAndTheLowWordFollows)
{
    ASSERT_EQ(GetPerformanceFrequency(), kPerformanceFrequency);
    const auto wallStart = std::chrono::steady_clock::now();
    const uint64_t start = ReadPerformanceCounter();
    while (std::chrono::steady_clock::now() - wallStart < std::chrono::milliseconds(2))
    {
    }
    const uint64_t end = ReadPerformanceCounter();
    const double wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    const double counted = double(end - start) / double(GetPerformanceFrequency());
    EXPECT_GE(counted, 0.002 * 0.9);
    // wallSeconds is taken after the second reading, so it covers the whole counted span.
    EXPECT_LE(counted, wallSeconds * 1.1 + 0.001);
    const uint32_t low = ReadPerformanceCounterLow();
    // Unsigned subtraction stays right if the low word wraps between the readings; the limit is
    // one second of ticks.
    EXPECT_LE(uint32_t(low - uint32_t(end)), uint32_t(GetPerformanceFrequency()))
        << "the low word is the counter's low 32 bits";
}
