#include "Qov/Platform/HeapTuning.h"

#include <malloc.h>

namespace Qov::Platform
{
    void KeepFreedMemoryInHeap()
    {
        // Blocks up to 64 MB come from the heap rather than their own mappings, and the heap's top shrinks only
        // once 256 MB lie free there. A sanitizer's allocator ignores both.
        mallopt(M_MMAP_THRESHOLD, 64 << 20);
        mallopt(M_TRIM_THRESHOLD, 256 << 20);
    }
}
