#pragma once
// An object whose memory the test keeps after destroying it, filled then with a
// pattern. Whatever runs later and still reaches the object either changes the
// pattern or follows one of its unusable pointers and stops the run, so a test
// sees that a late callback really left the object alone.

#include <algorithm>
#include <cstddef>
#include <new>
#include <utility>

namespace qzvtest
{
template <typename T>
class KeptAfterDestruction
{
public:
    template <typename... Args>
    explicit KeptAfterDestruction(Args&&... args)
        : memory(static_cast<unsigned char*>(::operator new(sizeof(T), std::align_val_t(alignof(T)))))
    {
        object = new (memory) T(std::forward<Args>(args)...);
    }

    ~KeptAfterDestruction()
    {
        if (object != nullptr)
            object->~T();
        ::operator delete(memory, std::align_val_t(alignof(T)));
    }

    T& operator*() { return *object; }
    T* operator->() { return object; }

    void destroy()
    {
        object->~T();
        object = nullptr;
        std::fill(memory, memory + sizeof(T), kPattern);
    }

    // True while nothing has written into the destroyed object's memory.
    bool untouched() const
    {
        return object == nullptr
            && std::all_of(memory, memory + sizeof(T), [](unsigned char b) { return b == kPattern; });
    }

private:
    static constexpr unsigned char kPattern = 0xA5;
    unsigned char* memory;
    T* object = nullptr;

    KeptAfterDestruction(const KeptAfterDestruction&) = delete;
    KeptAfterDestruction& operator=(const KeptAfterDestruction&) = delete;
};
} // namespace qzvtest
