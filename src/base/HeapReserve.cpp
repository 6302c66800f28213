// The heap reservation: glibc's malloc tuned through mallopt, the kernel's
// pages through madvise.
#include "base/HeapReserve.h"

#include <climits>
#include <cstdint>
#include <cstdlib>

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

namespace kestrin::HeapReserve {

bool growAndAdvise(std::size_t probe, std::size_t alignment, int advice)
{
    // A block the free space at the top can't hold makes malloc grow the heap,
    // by the block and the padding; freed, it joins the room it stands in.
    char* const before = static_cast<char*>(::sbrk(0));
    void* volatile block = std::malloc(probe); // volatile: the compiler may not drop the pair
    std::free(block);
    char* const after = static_cast<char*>(::sbrk(0));
    if (before == reinterpret_cast<char*>(-1) || after <= before)
        return false;
    const std::uintptr_t from = (std::uintptr_t(before) + alignment - 1) & ~(alignment - 1);
    const std::uintptr_t to = std::uintptr_t(after) & ~(alignment - 1);
    if (to > from)
        ::madvise(reinterpret_cast<void*>(from), to - from, advice);
    return true;
}

void reserveHugePages(std::size_t bytes)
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
    growAndAdvise(kHuge, kHuge, MADV_HUGEPAGE);
}

} // namespace kestrin::HeapReserve
