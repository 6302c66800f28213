// Storage for the model's weight matrices. Every element is written right
// after a resize, so none is zeroed first; and a large block asks the kernel
// for huge pages, which turns the thousands of page faults of loading the
// model into a few dozen.
#pragma once

#include <cstdlib>
#include <new>
#include <utility>

#include <sys/mman.h>

namespace kestrin {

template <class T> struct WeightAllocator {
    using value_type = T;
    static constexpr std::size_t kHugePage = std::size_t(2) << 20;

    WeightAllocator() = default;
    template <class U> WeightAllocator(const WeightAllocator<U>&) noexcept {}

    T* allocate(std::size_t n)
    {
        const std::size_t bytes = n * sizeof(T);
        if (bytes < kHugePage)
            return static_cast<T*>(::operator new(bytes));
        const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
        void* p = std::aligned_alloc(kHugePage, rounded);
        if (!p)
            throw std::bad_alloc();
        ::madvise(p, rounded, MADV_HUGEPAGE); // only advice: without huge pages it works as before
        return static_cast<T*>(p);
    }

    void deallocate(T* p, std::size_t n) noexcept
    {
        if (n * sizeof(T) < kHugePage)
            ::operator delete(p);
        else
            std::free(p);
    }

    // Default-initialised: no zeroing on resize.
    template <class U> void construct(U* p) noexcept { ::new (static_cast<void*>(p)) U; }
    template <class U, class... Args> void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }

    friend bool operator==(const WeightAllocator&, const WeightAllocator&) { return true; }
};

} // namespace kestrin
