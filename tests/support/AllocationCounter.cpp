/*
 * Replaces the global allocation operators with versions that count and can call a probe. The
 * plain, array, nothrow, aligned and sized forms all end in allocate, allocateAligned or release,
 * which work on malloc and free. Counters and probe are per thread, so a ScopedAllocationCount has
 * to be read on the thread that made it.
 */
#include "support/AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
// A depth, not a flag, so that the end of an inner scope does not stop an outer one from counting.
thread_local int countingDepth = 0;
thread_local std::size_t allocationCount = 0;
thread_local std::size_t deallocationCount = 0;
thread_local void (*allocationProbe)(void*) = nullptr;
thread_local void* allocationProbeContext = nullptr;

inline void probe()
{
    if (allocationProbe != nullptr)
        allocationProbe(allocationProbeContext);
}

void* allocate(std::size_t size)
{
    // Runs before the memory is requested; a probe that allocated would come back here without
    // end.
    probe();
    if (countingDepth > 0)
        ++allocationCount;
    // malloc(0) may return null, which would look like a failure, so one byte is requested
    // instead.
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned(std::size_t size, std::align_val_t alignment)
{
    probe();
    if (countingDepth > 0)
        ++allocationCount;
    const auto a = static_cast<std::size_t>(alignment);
    // aligned_alloc expects a multiple of the alignment: 20 bytes at alignment 16 become 32. A
    // size of 0 stays 0 and is replaced by one full alignment unit below.
    const std::size_t rounded = (size + a - 1) / a * a;
    if (void* p = std::aligned_alloc(a, rounded == 0 ? a : rounded))
        return p;
    throw std::bad_alloc();
}

void release(void* p) noexcept
{
    // Deleting null releases nothing, so it is neither probed nor counted.
    if (p != nullptr)
        probe();
    if (p != nullptr && countingDepth > 0)
        ++deallocationCount;
    std::free(p);
}
} // namespace

void* operator new(std::size_t size)
{
    return allocate(size);
}
void* operator new[](std::size_t size)
{
    return allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    // The function is noexcept, so a bad_alloc that escaped would end the program; callers of this
    // form expect null.
    try
    {
        return allocate(size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate(size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new(std::size_t size, std::align_val_t a)
{
    return allocateAligned(size, a);
}
void* operator new[](std::size_t size, std::align_val_t a)
{
    return allocateAligned(size, a);
}
void operator delete(void* p) noexcept
{
    release(p);
}
void operator delete[](void* p) noexcept
{
    release(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    release(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    release(p);
}
void operator delete(void* p, std::align_val_t) noexcept
{
    release(p);
}
void operator delete[](void* p, std::align_val_t) noexcept
{
    release(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept
{
    release(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept
{
    release(p);
}

namespace kesta::test
{
// The totals are never set back, so nested scopes can each remember their own start.
ScopedAllocationCount::ScopedAllocationCount()
    : startAllocations(allocationCount), startDeallocations(deallocationCount)
{
    ++countingDepth;
}

ScopedAllocationCount::~ScopedAllocationCount()
{
    --countingDepth;
}

std::size_t ScopedAllocationCount::allocations() const
{
    // With a total of 7 at construction and 10 now, the result is 3.
    return allocationCount - startAllocations;
}
std::size_t ScopedAllocationCount::deallocations() const
{
    return deallocationCount - startDeallocations;
}

void setAllocationProbe(void (*newProbe)(void*), void* context)
{
    allocationProbe = newProbe;
    allocationProbeContext = context;
}
} // namespace kesta::test
