#pragma once
// Counts the heap allocations and frees the calling thread makes while a scope
// is open.
// The replaced allocation functions are inert (one thread-local test)
// otherwise, so other tests in the same runner are not affected.

namespace qzvtest
{
class AllocationScope
{
public:
    AllocationScope();
    ~AllocationScope();
    long count() const; // allocations, reallocations included
    long frees() const;
    static bool available(); // false under a sanitizer, which owns the allocator

    AllocationScope(const AllocationScope&) = delete;
    AllocationScope& operator=(const AllocationScope&) = delete;
};
} // namespace qzvtest
