#pragma once
#include <cstdint>

// The millisecond clock that stamps input events and times double clicks. Tests and the replay tool put a clock
// of their own in its place; null restores the kernel's.
namespace Qov
{
    using InputClockFunction = uint32_t (*)();
    void SetInputClock(InputClockFunction clock);
    uint32_t GetInputTime();

    // The process-wide double-click time in milliseconds: 250 until a system mouse is created, which sets the
    // desktop's.
    uint32_t GetDoubleClickTime();
    void SetDoubleClickTime(uint32_t milliseconds);
}
