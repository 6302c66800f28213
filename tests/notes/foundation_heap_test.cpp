// The heap's start stretch: its room is there at once, outlasts the trims a
// store load makes, and goes back to the system when the stretch ends.
// Under AddressSanitizer, which brings its own allocator, there is no such
// heap to look at, and no test.
#include "base/HeapReserve.h"

#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>
#include <malloc.h>

#if !defined(__SANITIZE_ADDRESS__)

using namespace kestrin;

namespace {

// The free room at the heap's top, which a trim would give back.
std::size_t topRoom() { return ::mallinfo2().keepcost; }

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

    HeapReserve::endStretch();
    EXPECT_LT(topRoom(), room / 4) << "the end gives the room back";
    HeapReserve::endStretch(); // once ended, nothing more to do
}

#endif
