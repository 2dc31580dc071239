#include "AllocationCounter.h"

#include <sanitizer/allocator_interface.h>

// Under AddressSanitizer or ThreadSanitizer the sanitizer owns malloc and free, so the
// counter cannot interpose them as AllocationCounter.cpp does. The sanitizer's own
// allocator calls these hooks for every allocation and release instead, which covers
// operator new and delete just the same.
namespace
{
thread_local bool armed = false;
thread_local size_t allocationCount = 0;
thread_local size_t releaseCount = 0;

void onAllocation (const volatile void*, size_t)
{
    if (armed)
        ++allocationCount;
}

void onRelease (const volatile void* p)
{
    if (armed && p != nullptr)
        ++releaseCount;
}

void installHooksOnce()
{
    static const auto installed = __sanitizer_install_malloc_and_free_hooks (onAllocation, onRelease);
    (void) installed;
}
}

ScopedAllocationCounter::ScopedAllocationCounter()
{
    installHooksOnce();
    allocationCount = 0;
    releaseCount = 0;
    armed = true;
}

ScopedAllocationCounter::~ScopedAllocationCounter() { armed = false; }
size_t ScopedAllocationCounter::allocations() const { return allocationCount; }
size_t ScopedAllocationCounter::releases() const { return releaseCount; }
