// Replaces the global allocation and release operators of every program that links the kernel library.
//
// A static library member is only linked when something references one of its symbols, and a program that
// already finds `operator new` in the C++ runtime would never pull this file in. The library therefore asks the
// linker to treat kGlobalOperatorsAnchor as undefined (see this folder's CMakeLists.txt), which pulls this object,
// and with it the operators, into every executable.
//
// Sanitizer builds forward to malloc/free so the sanitizers track every block themselves.

#include "Qov/KernelStandard/Memory/Memory.h"

#include <cstdlib>
#include <new>

extern "C"
{
    // Referenced by the link option of the kernel library; its value is never read.
    extern const int kGlobalOperatorsAnchor;
    const int kGlobalOperatorsAnchor = 1;
}

namespace
{
#if defined(QOV_SANITIZE)
    // No object can be larger than half the address space; refuse before the sanitizer reports the request.
    constexpr std::size_t kLargestRequest = SIZE_MAX / 2;

    void* RawAllocate(std::size_t n) noexcept { return n > kLargestRequest ? nullptr : std::malloc(n == 0 ? 1 : n); }
    void* RawAllocateAligned(std::size_t n, std::size_t alignment) noexcept
    {
        if (n > kLargestRequest)
            return nullptr;
        if (alignment < sizeof(void*))
            alignment = sizeof(void*);
        void* p = nullptr;
        return posix_memalign(&p, alignment, n == 0 ? 1 : n) == 0 ? p : nullptr;
    }
    void RawRelease(void* p) noexcept { std::free(p); }
#else
    void* RawAllocate(std::size_t n) noexcept { return Qov::MemoryAllocator::Allocate(n); }
    void* RawAllocateAligned(std::size_t n, std::size_t alignment) noexcept
    {
        return Qov::MemoryAllocator::AllocateAligned(n, alignment);
    }
    void RawRelease(void* p) noexcept { Qov::MemoryAllocator::Release(p); }
#endif

    // The throwing forms follow the language's rule: call the new-handler until it gives up, then throw.
    void* AllocateOrThrow(std::size_t n, std::size_t alignment)
    {
        for (;;)
        {
            void* p = alignment == 0 ? RawAllocate(n) : RawAllocateAligned(n, alignment);
            if (p != nullptr)
                return p;
            std::new_handler handler = std::get_new_handler();
            if (handler == nullptr)
                throw std::bad_alloc();
            handler();
        }
    }

    void* AllocateOrNull(std::size_t n, std::size_t alignment) noexcept
    {
        try
        {
            return AllocateOrThrow(n, alignment);
        }
        catch (...)
        {
            return nullptr;
        }
    }

    // The allocator is the first thing set up; it also works before this runs.
    struct AllocatorSetUp
    {
        AllocatorSetUp() { Qov::MemoryAllocator::Init(); }
    };
    __attribute__((init_priority(101))) AllocatorSetUp g_allocatorSetUp;
}

void* operator new(std::size_t n) { return AllocateOrThrow(n, 0); }
void* operator new[](std::size_t n) { return AllocateOrThrow(n, 0); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return AllocateOrNull(n, 0); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return AllocateOrNull(n, 0); }
void* operator new(std::size_t n, std::align_val_t a) { return AllocateOrThrow(n, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return AllocateOrThrow(n, static_cast<std::size_t>(a)); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return AllocateOrNull(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return AllocateOrNull(n, static_cast<std::size_t>(a));
}

void operator delete(void* p) noexcept { RawRelease(p); }
void operator delete[](void* p) noexcept { RawRelease(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { RawRelease(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { RawRelease(p); }
void operator delete(void* p, std::size_t) noexcept { RawRelease(p); }
void operator delete[](void* p, std::size_t) noexcept { RawRelease(p); }
void operator delete(void* p, std::align_val_t) noexcept { RawRelease(p); }
void operator delete[](void* p, std::align_val_t) noexcept { RawRelease(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { RawRelease(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { RawRelease(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { RawRelease(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { RawRelease(p); }
