#include "AllocationCounter.h"

#include <cstdlib>

// The counter interposes the C allocator itself, so it sees operator new (which calls
// malloc) as well as JUCE's HeapBlock and anything else that allocates. It forwards to
// glibc's own entry points, which makes this file specific to the Linux test build.
extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
    void __libc_free (void*);
}

namespace
{
thread_local bool armed = false;
thread_local size_t allocationCount = 0;
thread_local size_t releaseCount = 0;

void countAllocation()
{
    if (armed)
        ++allocationCount;
}
void countRelease (void* p)
{
    if (armed && p != nullptr)
        ++releaseCount;
}
}

extern "C"
{
    void* malloc (size_t size)
    {
        countAllocation();
        return __libc_malloc (size);
    }
    void* calloc (size_t n, size_t size)
    {
        countAllocation();
        return __libc_calloc (n, size);
    }
    void* realloc (void* p, size_t size)
    {
        countAllocation();
        return __libc_realloc (p, size);
    }
    void* memalign (size_t align, size_t size)
    {
        countAllocation();
        return __libc_memalign (align, size);
    }
    void* aligned_alloc (size_t align, size_t size)
    {
        countAllocation();
        return __libc_memalign (align, size);
    }

    int posix_memalign (void** result, size_t align, size_t size)
    {
        countAllocation();
        *result = __libc_memalign (align, size);
        return *result != nullptr ? 0 : 12;
    }

    void free (void* p)
    {
        countRelease (p);
        __libc_free (p);
    }
}

ScopedAllocationCounter::ScopedAllocationCounter()
{
    allocationCount = 0;
    releaseCount = 0;
    armed = true;
}

ScopedAllocationCounter::~ScopedAllocationCounter() { armed = false; }
size_t ScopedAllocationCounter::allocations() const { return allocationCount; }
size_t ScopedAllocationCounter::releases() const { return releaseCount; }
