#include "Qov/InputSystem/InputClock.h"

#include "Qov/KernelStandard/Threads/Clock.h"

namespace Qov
{
    namespace
    {
        InputClockFunction g_inputClock = nullptr;
        uint32_t g_doubleClickTime = 250;
    }

    void SetInputClock(InputClockFunction clock) { g_inputClock = clock; }

    uint32_t GetInputTime() { return g_inputClock ? g_inputClock() : GetMilliseconds(); }

    uint32_t GetDoubleClickTime() { return g_doubleClickTime; }

    void SetDoubleClickTime(uint32_t milliseconds) { g_doubleClickTime = milliseconds; }
}
