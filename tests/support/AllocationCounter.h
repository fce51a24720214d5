#pragma once

#include <cstddef>

namespace kesta::test
{
// Counts calls of the global allocation functions made on the calling thread
// while a ScopedAllocationCount is alive. The counter replaces operator new and
// delete for the whole test binary.
class ScopedAllocationCount
{
  public:
    ScopedAllocationCount();
    ~ScopedAllocationCount();

    std::size_t allocations() const;
    std::size_t deallocations() const;

  private:
    std::size_t startAllocations, startDeallocations;
};

// While set, every allocation and release made on the calling thread calls
// probe(context) first, counted or not. The probe must not allocate. Null
// removes it.
void setAllocationProbe(void (*probe)(void*), void* context);
} // namespace kesta::test
