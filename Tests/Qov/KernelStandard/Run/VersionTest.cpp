/*
 * Checks that the engine version is "1.0" and the build date is not empty.
 */
#include "Qov/KernelStandard/Run/Version.h"

#include <gtest/gtest.h>

TEST(Version, StampIsFilled)
{
    EXPECT_STREQ(Qov::kEngineVersion, "1.0");
    EXPECT_NE(Qov::kBuildDate[0], '\0');
}
