#pragma once
#include <cstdint>

// The millisecond clock that stamps the other devices' events and times the interface's timers and repeats
// (the pointer's events take the hand's time below). Tests and the replay tool put a clock of their own in its
// place, which stamps the pointer's events too; null restores the kernel's. It counts in 64 bits: a 32-bit count
// wraps after 49.7 days, and a click that long after another would then pass for its double click.
namespace Qov
{
    using InputClockFunction = uint64_t (*)();
    void SetInputClock(InputClockFunction clock);
    uint64_t GetInputTime();

    // The time of the hand: what the pointer's events are stamped with (through GetHandTimeAt, at the moment their
    // window messages say they happened), so that a double click is timed as the person made it. It is the input clock when one is set, else the platform's monotonic clock and never the
    // fixed-step clock of a locked frame rate: that one leaps a whole step each frame however quickly the frames
    // are drawn, and a quick double click drawn over many frames would pass for two single clicks. A test puts a
    // clock of its own in the platform's place; null restores it.
    uint64_t GetHandTime();
    void SetHandClock(InputClockFunction clock);
    // The hand's time of something that happened at a moment of the platform's monotonic clock in milliseconds (0:
    // now), such as a window message: a set input clock stands for the whole of time and answers its now; a test's
    // hand clock answers its now less how long ago that was.
    uint64_t GetHandTimeAt(uint64_t monotonicMilliseconds);

    // The process-wide double-click time in milliseconds: 250 until a system mouse is created, which sets the
    // desktop's.
    uint32_t GetDoubleClickTime();
    void SetDoubleClickTime(uint32_t milliseconds);
}
