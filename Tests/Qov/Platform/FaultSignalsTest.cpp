/*
 * Checks the way from a fault to its report: a signal becomes a fault code, the installed callback
 * receives a record, and the guarded call returns false instead of ending the program. The
 * callback keeps the latest record and a count in globals, which the tests read after the guarded
 * call. Tests that fault on purpose therefore install the callback first. The last test covers the
 * lookups a report needs, from an address to its module and from the running code to its stack
 * frames.
 */
#include "Qov/Platform/FaultSignals.h"
#include "Qov/Platform/FaultingCalls.h"

#include <csignal>
#include <gtest/gtest.h>

using namespace Qov::Platform;
using QovTest::ReadNull;
using QovTest::Recurse;

namespace
{
    FaultRecord g_last;
    int g_reports = 0;

    void Record(const FaultRecord& r)
    {
        g_last = r;
        ++g_reports;
    }

    // The undefined-behaviour checker would report the division before the fault it is meant to raise.
    __attribute__((no_sanitize("integer-divide-by-zero"))) int DivideByZero(void* data)
    {
        // Volatile makes the compiler read the divisor at run time; otherwise it could work out or
        // drop the division, and no fault would be raised.
        volatile int zero = *static_cast<int*>(data);
        return 10 / zero;
    }

    // Returns 2 when the inner guard caught the fault, and 1 if ReadNull had finished normally.
    int Nested(void*)
    {
        int inner = -1;
        bool finished = CallWithFaultGuard(ReadNull, nullptr, inner);
        return finished ? 1 : 2;
    }
}

TEST(FaultSignals, SignalCodesMapToReportedFaultCodes)
{
    struct Row
    {
        int signal, code;
        // Separates two faults that arrive with the same signal and code: SIGSEGV with SEGV_MAPERR
        // is 0xC0000005 without it and 0xC00000FD, the stack overflow code, with it.
        bool guard;
        uint32_t fault;
    } rows[] = {
        {SIGSEGV, SEGV_MAPERR, false, 0xC0000005}, {SIGSEGV, SEGV_MAPERR, true, 0xC00000FD},
        {SIGBUS, BUS_ADRERR, false, 0xC0000006},   {SIGILL, ILL_ILLOPC, false, 0xC000001D},
        {SIGILL, ILL_PRVOPC, false, 0xC0000096},   {SIGTRAP, TRAP_BRKPT, false, 0x80000003},
        {SIGFPE, FPE_INTDIV, false, 0xC0000094},   {SIGFPE, FPE_INTOVF, false, 0xC0000095},
        {SIGFPE, FPE_FLTDIV, false, 0xC000008E},   {SIGFPE, FPE_FLTOVF, false, 0xC0000091},
        {SIGFPE, FPE_FLTUND, false, 0xC0000093},   {SIGFPE, FPE_FLTRES, false, 0xC000008F},
        {SIGFPE, FPE_FLTINV, false, 0xC0000090},
    };
    for (const Row& r : rows)
        EXPECT_EQ(FaultCodeFromSignal(r.signal, r.code, r.guard), r.fault) << r.signal << "/" << r.code;
}

TEST(FaultSignals, GuardResumesAfterFaultsAndNests)
{
    InstallFaultHandlers(Record);
    // A marker value: a call that faults must leave the result untouched, so it is still 123
    // afterwards.
    int result = 123;
    g_reports = 0;
    EXPECT_FALSE(CallWithFaultGuard(ReadNull, nullptr, result));
    EXPECT_EQ(result, 123);
    EXPECT_EQ(g_reports, 1);
    EXPECT_EQ(g_last.code, 0xC0000005u);
    EXPECT_EQ(g_last.dataAddress, 0u);
    EXPECT_NE(g_last.rip, 0u);

    int zero = 0;
    EXPECT_FALSE(CallWithFaultGuard(DivideByZero, &zero, result));
    EXPECT_EQ(g_last.code, 0xC0000094u);

    // The inner guard takes the fault; the outer function goes on normally.
    EXPECT_TRUE(CallWithFaultGuard(Nested, nullptr, result));
    EXPECT_EQ(result, 2);
    // Both the inner and the outer guard must be gone once the nested call has returned.
    EXPECT_FALSE(InsideFaultGuard());

    // A plain call still returns its value.
    int one = 1;
    EXPECT_TRUE(CallWithFaultGuard(DivideByZero, &one, result));
    EXPECT_EQ(result, 10);
}

// The overflow leaves no room on the thread's own stack for a handler, so it can only be reported
// from a separate one.
TEST(FaultSignals, StackOverflowIsReportedOnTheSignalStack)
{
    InstallFaultHandlers(Record);
    int result = 0;
    EXPECT_FALSE(CallWithFaultGuard(Recurse, nullptr, result));
    EXPECT_EQ(g_last.code, 0xC00000FDu);
}

TEST(FaultSignals, AddressesAreFoundInLoadedModules)
{
    char module[512];
    uint32_t segment = 0;
    uint64_t offset = 0;
    ASSERT_TRUE(DescribeAddress(reinterpret_cast<uint64_t>(&ReadNull), module, sizeof module, segment, offset));
    EXPECT_GE(segment, 1u);
    // Ties the test to the program's file name: ReadNull is compiled into the test program, whose
    // name must contain this text.
    EXPECT_NE(std::string(module).find("TestPlatform"), std::string::npos);
    // Address 8 lies in no loaded module, so the lookup must fail.
    EXPECT_FALSE(DescribeAddress(8, module, sizeof module, segment, offset));

    uint64_t frames[8];
    EXPECT_GT(CaptureStack(frames, 8), 0);
}
