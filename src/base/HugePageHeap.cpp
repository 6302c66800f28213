// The heap reservation: glibc's malloc tuned through mallopt, the kernel's
// transparent huge pages through madvise.
#include "base/HugePageHeap.h"

#include <climits>
#include <cstdint>
#include <cstdlib>

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

namespace kestrin::HugePageHeap {

void reserve(std::size_t bytes)
{
    constexpr std::size_t kHuge = std::size_t(2) << 20;
    // The largest threshold glibc accepts; larger blocks get mappings of
    // their own, which no advice here reaches.
    constexpr int kLargestInHeap = 32 << 20;
    if (bytes < kHuge || bytes > std::size_t(INT_MAX / 2))
        return;
    // Threads that haven't allocated yet share this heap rather than each
    // getting one of their own, in small pages.
    ::mallopt(M_ARENA_MAX, 1);
    ::mallopt(M_MMAP_THRESHOLD, kLargestInHeap);
    ::mallopt(M_TRIM_THRESHOLD, int(bytes * 2));
    ::mallopt(M_TOP_PAD, int(bytes));
    // A block the free space at the top can't hold makes malloc grow the heap,
    // by the block and the padding; freed, it joins the room it stands in.
    char* const before = static_cast<char*>(::sbrk(0));
    void* volatile block = std::malloc(kHuge);
    std::free(block);
    char* const after = static_cast<char*>(::sbrk(0));
    if (before == reinterpret_cast<char*>(-1) || after <= before)
        return;
    const std::uintptr_t from = (std::uintptr_t(before) + kHuge - 1) & ~(kHuge - 1);
    const std::uintptr_t to = std::uintptr_t(after) & ~(kHuge - 1);
    if (to > from)
        ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

} // namespace kestrin::HugePageHeap
