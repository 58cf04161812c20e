/*
 * Supplies the input system with two millisecond times, one for general events and one for the
 * pointer, each replaceable by a function. A set input clock overrides both; the hand clock
 * replaces only the pointer's. The kernel's 32-bit count is widened through one shared atomic, so
 * callers on several threads work from the same last value.
 */
#include "Qov/InputSystem/InputClock.h"

#include "Qov/KernelStandard/Threads/Clock.h"
#include "Qov/Platform/MonotonicClock.h"

#include <atomic>

namespace Qov
{
    namespace
    {
        InputClockFunction g_inputClock = nullptr;
        InputClockFunction g_handClock = nullptr;
        uint32_t g_doubleClickTime = 250;
        std::atomic<uint64_t> g_lastKernelTime{0};

        // The kernel's 32-bit millisecond count carried on in 64 bits. A fall of more than half the range is the
        // count wrapping; a smaller one (the fixed-step clock switched on) is taken as it is.
        uint64_t KernelTime64()
        {
            const uint32_t now = GetMilliseconds();
            uint64_t last = g_lastKernelTime.load(std::memory_order_relaxed);
            for (;;)
            {
                // Joins the upper half of the last time to the new count. From last 0xFFFFFFF0, a
                // count of 0x10 falls by more than 0x80000000 and becomes 0x100000010; from last
                // 5000, a count of 3000 stays 3000.
                uint64_t next = (last & ~uint64_t(0xFFFFFFFFu)) | now;
                if (next + 0x80000000u < last)
                    next += uint64_t(1) << 32;
                // On failure the exchange reloads last, and the next round recomputes from it.
                if (g_lastKernelTime.compare_exchange_weak(last, next, std::memory_order_relaxed))
                    return next;
            }
        }
    }

    void SetInputClock(InputClockFunction clock) { g_inputClock = clock; }

    uint64_t GetInputTime() { return g_inputClock ? g_inputClock() : KernelTime64(); }

    uint64_t GetHandTime()
    {
        if (g_inputClock)
            return g_inputClock();
        return g_handClock ? g_handClock() : Platform::MonotonicNanoseconds() / 1000000u;
    }

    void SetHandClock(InputClockFunction clock) { g_handClock = clock; }

    uint64_t GetHandTimeAt(uint64_t at)
    {
        if (g_inputClock || at == 0)
            return GetHandTime();
        const uint64_t now = Platform::MonotonicMillisecondCount();
        // A moment ahead of now counts as age 0. With now 10000 and at 9940 the age is 60: the
        // result is 9940, or 440 if a hand clock reads 500.
        const uint64_t age = now > at ? now - at : 0;
        if (!g_handClock)
            return now - age;
        const uint64_t hand = g_handClock();
        return hand > age ? hand - age : 0;
    }

    uint32_t GetDoubleClickTime() { return g_doubleClickTime; }

    void SetDoubleClickTime(uint32_t milliseconds) { g_doubleClickTime = milliseconds; }
}
