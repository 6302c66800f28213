// The heap reservation: glibc's malloc tuned through mallopt, the kernel's
// pages through madvise.
#include "base/HeapReserve.h"

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdlib>

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

namespace kestrin::HeapReserve {

namespace {

constexpr std::size_t kHuge = std::size_t(2) << 20;
// The largest threshold glibc accepts; larger blocks get mappings of their
// own, which no advice here reaches.
constexpr int kLargestInHeap = 32 << 20;
// glibc's own padding and mapping threshold, put back after a stretch.
constexpr int kDefaultTopPad = 128 << 10;
constexpr int kDefaultMmapThreshold = 128 << 10;

// The room a stretch keeps at the heap's top; 0 outside one.
std::atomic<std::size_t> stretchRoom{0};

// The heap growing `bytes` at a time and holding blocks of up to 32 MiB:
// false for a size glibc can't take as padding.
bool padHeap(std::size_t bytes)
{
    if (bytes < kHuge || bytes > std::size_t(INT_MAX / 2))
        return false;
    ::mallopt(M_MMAP_THRESHOLD, kLargestInHeap);
    ::mallopt(M_TOP_PAD, int(bytes));
    return true;
}

} // namespace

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
    if (!padHeap(bytes))
        return;
    // Threads that haven't allocated yet share this heap rather than each
    // getting one of their own, in small pages: a short command's threads
    // take turns more than they run at once.
    ::mallopt(M_ARENA_MAX, 1);
    ::mallopt(M_TRIM_THRESHOLD, int(bytes * 2));
    growAndAdvise(kHuge, kHuge, MADV_HUGEPAGE);
}

void beginStretch(std::size_t bytes)
{
    // Only the heap of the thread that allocated first (the main thread)
    // grows here: worker threads keep glibc's heaps of their own (see the
    // header).
    if (!padHeap(bytes))
        return;
    stretchRoom.store(bytes);
    // A block larger than the room left at the heap's top makes it grow.
    growAndAdvise(::mallinfo2().keepcost + kHuge, kHuge, MADV_HUGEPAGE);
}

void endStretch()
{
    if (stretchRoom.exchange(0) == 0)
        return;
    ::mallopt(M_TOP_PAD, kDefaultTopPad);
    ::mallopt(M_MMAP_THRESHOLD, kDefaultMmapThreshold);
    ::malloc_trim(0);
}

void trim() { ::malloc_trim(stretchRoom.load()); }

} // namespace kestrin::HeapReserve
