#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

// The framework allocates through malloc and realloc as well as through
// operator new, so where the C library allows it those are counted too. Under
// a sanitizer, which brings its own allocator, only operator new is counted.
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

inline void note()
{
    if (counting)
        ++allocations;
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

void free(void* p) { __libc_free(p); }
}
#else
namespace
{
void* allocate(std::size_t size)
{
    note();
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#endif

namespace qzvtest
{
AllocationScope::AllocationScope()
{
    allocations = 0;
    counting = true;
}

AllocationScope::~AllocationScope() { counting = false; }

long AllocationScope::count() const { return allocations; }
} // namespace qzvtest
