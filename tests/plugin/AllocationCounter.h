#pragma once

#include <atomic>
#include <cstddef>

// Counts every heap allocation and release made by the current thread while a scope is
// armed: malloc and free of this test program, and so operator new and delete, go through it.
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter();
    ~ScopedAllocationCounter();

    size_t allocations() const;
    size_t releases() const;
};
