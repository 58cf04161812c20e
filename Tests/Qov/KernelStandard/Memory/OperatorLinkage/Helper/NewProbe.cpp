#include "Qov/KernelStandard/Memory/Memory.h"

#include <memory>

// True when `new` in this library reaches the engine allocator (sanitizer builds use malloc on purpose).
bool ProbeNewCarriesHeader()
{
#if defined(QOV_SANITIZE)
    return true;
#else
    const auto block = std::make_unique<char[]>(100);
    return Qov::MemoryAllocator::CarriesHeader(block.get()) &&
           Qov::MemoryAllocator::ClassOfBlock(block.get()) == Qov::MemoryAllocator::ClassOf(100);
#endif
}
