#pragma once
// Functions that fault on purpose, for the tests of the fault handling: each has the guarded-function shape.

#include <cstdint>

namespace QovTest
{
    // Reads through a null pointer: an access violation. The undefined-behaviour checker would report the read
    // before the fault it is meant to raise.
    __attribute__((no_sanitize("null"))) inline int ReadNull(void*)
    {
        volatile int* p = nullptr;
        return *p;
    }

    // Recurses with a large frame until the stack runs out (the depth test only keeps the compiler honest).
    __attribute__((noinline)) inline int Recurse(void* depth)
    {
        volatile char pad[4096];
        pad[0] = static_cast<char>(reinterpret_cast<uintptr_t>(depth));
        if (reinterpret_cast<uintptr_t>(depth) > (uintptr_t(1) << 40))
            return 0;
        return Recurse(reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(depth) + 1)) + pad[0];
    }
}
