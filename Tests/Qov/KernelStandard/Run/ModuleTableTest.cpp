/*
 * Runs a table of initialisers and the registered shutdown functions through small fakes that
 * append letters to one shared string, so its content shows what ran and in which order. Both
 * tables outlast a single test, so the tests empty or restore what they filled. The byte product
 * table is checked on its own.
 */
#include "Qov/KernelStandard/Run/ModuleTable.h"

#include <gtest/gtest.h>
#include <string>

using namespace Qov;

namespace
{
    std::string g_calls;

    void ShutdownA() { g_calls += "a"; }
    void ShutdownB() { g_calls += "b"; }
    void ShutdownLate() { g_calls += "late"; }
    void ShutdownC()
    {
        g_calls += "c";
        // Registered while the shutdowns run: run as well.
        RegisterModuleShutdown(&ShutdownLate);
    }
    void InitFirst()
    {
        g_calls += "1";
        RegisterModuleShutdown(&ShutdownA);
    }
    void InitSecond()
    {
        g_calls += "2";
        RegisterModuleShutdown(&ShutdownB);
        RegisterModuleShutdown(&ShutdownC);
    }
}

TEST(ModuleTable, InitialisersRunInOrderSkippingEmptySlotsAndShutdownsRunInReverse)
{
    const ModuleFunction table[kModuleInitialiserCount] = {&InitFirst, nullptr, &InitSecond};
    SetModuleInitialisers(table);
    g_calls.clear();
    RunModuleInitialisers();
    EXPECT_EQ(g_calls, "12");
    g_calls.clear();
    RunModuleShutdowns();
    // ShutdownC was registered last and runs first; the function it registers is then the newest
    // and comes next, before B and A: "c", "late", "b", "a".
    EXPECT_EQ(g_calls, "clateba");
    g_calls.clear();
    RunModuleShutdowns();   // the table is empty now
    EXPECT_EQ(g_calls, "");
    // Null brings back the program's own table, which is read below.
    SetModuleInitialisers(nullptr);

    // The program's own order: base, start-up names, kernel.
    const ModuleFunction* program = GetModuleInitialisers();
    for (int i = 3; i < kModuleInitialiserCount; ++i)
        EXPECT_EQ(program[i], nullptr);
    EXPECT_NE(program[0], nullptr);
}

TEST(ModuleTable, TheShutdownTableRefusesTheExcess)
{
    for (int i = 0; i < kModuleShutdownCapacity; ++i)
        ASSERT_TRUE(RegisterModuleShutdown(&ShutdownA));
    EXPECT_FALSE(RegisterModuleShutdown(&ShutdownB));
    g_calls.clear();
    // Also empties the full table, so that later registrations find room.
    RunModuleShutdowns();
    EXPECT_EQ(g_calls, std::string(kModuleShutdownCapacity, 'a'));
}

TEST(ModuleTable, ByteProducts)
{
    const auto& t = GetByteProductTable();
    for (int b = 0; b < 256; ++b)
    {
        EXPECT_EQ(t[255][b], b);
        EXPECT_EQ(t[0][b], 0);
        EXPECT_EQ(t[b][255], b);
    }
    // Products are divided by 255 and rounded to nearest: 1 * 127 / 255 is 0.498 and gives 0, 1 *
    // 128 / 255 is 0.502 and gives 1.
    EXPECT_EQ(t[128][128], 64);
    EXPECT_EQ(t[1][127], 0);
    EXPECT_EQ(t[1][128], 1);
}
