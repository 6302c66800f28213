// The heap's start stretch: its room is there at once, outlasts the trims a
// store load makes, is the main thread's alone (worker threads allocate
// elsewhere), and goes back to the system when the stretch ends.
// Under AddressSanitizer, which brings its own allocator, there is no such
// heap to look at, and no test.
#include "base/HeapReserve.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <malloc.h>

#if !defined(__SANITIZE_ADDRESS__)

using namespace kestrin;

namespace {

// The free room at the heap's top, which a trim would give back.
std::size_t topRoom() { return ::mallinfo2().keepcost; }

// Where the main thread's heap (the one sbrk grows) lies, as the system maps it.
std::pair<std::uintptr_t, std::uintptr_t> mainHeap()
{
    // Advice given to part of it splits it into several mappings.
    std::uintptr_t from = UINTPTR_MAX;
    std::uintptr_t to = 0;
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        if (!line.ends_with("[heap]"))
            continue;
        const std::size_t dash = line.find('-');
        from = std::min<std::uintptr_t>(from, std::stoull(line.substr(0, dash), nullptr, 16));
        to = std::max<std::uintptr_t>(to, std::stoull(line.substr(dash + 1), nullptr, 16));
    }
    return {from, to};
}

} // namespace

TEST(HeapStretch, ItsRoomOutlastsTrimsAndGoesBackAtTheEnd)
{
    constexpr std::size_t room = std::size_t(64) << 20;
    ASSERT_LT(topRoom(), room / 4);
    HeapReserve::beginStretch(room);
    EXPECT_GE(topRoom(), room) << "the heap grows by the room at once";

    // What reading a library does: megabytes in small blocks, then let go.
    std::vector<void*> blocks;
    blocks.reserve(20000); // below the blocks: nothing of the test's own above them
    for (int i = 0; i < 20000; ++i)
        blocks.push_back(std::malloc(1024));
    for (void* block : blocks)
        std::free(block);
    HeapReserve::trim();
    EXPECT_GE(topRoom(), room - room / 16) << "a trim during the stretch keeps (about) its room";

    // Worker threads keep heaps of their own rather than wait on this one's lock.
    void* workers = nullptr;
    std::thread([&workers] { workers = std::malloc(64); }).join();
    const auto [from, to] = mainHeap();
    ASSERT_LT(from, to);
    EXPECT_FALSE(std::uintptr_t(workers) >= from && std::uintptr_t(workers) < to)
        << "a worker's block in the main heap";
    std::free(workers);

    HeapReserve::endStretch();
    EXPECT_LT(topRoom(), room / 4) << "the end gives the room back";
    HeapReserve::endStretch(); // once ended, nothing more to do
}

#endif
