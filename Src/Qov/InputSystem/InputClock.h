#pragma once
#include <cstdint>

// The millisecond clock that stamps input events and times double clicks. Tests and the replay tool put a clock
// of their own in its place; null restores the kernel's. It counts in 64 bits: a 32-bit count wraps after 49.7
// days, and a click that long after another would then pass for its double click.
namespace Qov
{
    using InputClockFunction = uint64_t (*)();
    void SetInputClock(InputClockFunction clock);
    uint64_t GetInputTime();

    // The process-wide double-click time in milliseconds: 250 until a system mouse is created, which sets the
    // desktop's.
    uint32_t GetDoubleClickTime();
    void SetDoubleClickTime(uint32_t milliseconds);
}
