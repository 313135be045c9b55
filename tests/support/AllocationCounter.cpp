#include "AllocationCounter.h"

#include <cstdlib>

// Counting happens in malloc, calloc and realloc, which operator new and the
// framework's heap blocks both use. A sanitizer brings its own allocator, so
// under one nothing is replaced and the counter is unavailable.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QZV_COUNT_MALLOC 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define QZV_COUNT_MALLOC 0
#endif
#endif
#if ! defined(QZV_COUNT_MALLOC) && defined(__GLIBC__)
#define QZV_COUNT_MALLOC 1
#elif ! defined(QZV_COUNT_MALLOC)
#define QZV_COUNT_MALLOC 0
#endif

namespace
{
thread_local bool counting = false;
thread_local long allocations = 0;
thread_local long releases = 0;

inline void note()
{
    if (counting)
        ++allocations;
}

inline void noteFree(const void* p)
{
    if (counting && p != nullptr)
        ++releases;
}
} // namespace

#if QZV_COUNT_MALLOC
extern "C"
{
    void* __libc_malloc(std::size_t);
    void* __libc_calloc(std::size_t, std::size_t);
    void* __libc_realloc(void*, std::size_t);
    void __libc_free(void*);

    void* malloc(std::size_t size)
    {
        note();
        return __libc_malloc(size);
    }

    void* calloc(std::size_t count, std::size_t size)
    {
        note();
        return __libc_calloc(count, size);
    }

    void* realloc(void* p, std::size_t size)
    {
        note();
        return __libc_realloc(p, size);
    }

    void free(void* p)
    {
        noteFree(p);
        __libc_free(p);
    }
}
#endif

namespace qzvtest
{
AllocationScope::AllocationScope()
{
    allocations = 0;
    releases = 0;
    counting = true;
}

AllocationScope::~AllocationScope() { counting = false; }

long AllocationScope::count() const { return allocations; }

long AllocationScope::frees() const { return releases; }

bool AllocationScope::available() { return QZV_COUNT_MALLOC != 0; }
} // namespace qzvtest
