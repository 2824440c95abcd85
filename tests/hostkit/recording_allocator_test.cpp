// The host's allocator record: its log, its refusals, and giving back.
#include <gtest/gtest.h>

#include "hostkit/recording_allocator.h"

namespace hostkit {
namespace {

// Goes through the record's own function pointer, passing the record as its first argument, so
// each request is logged as a module makes it.
void* request(RecordingAllocator& allocator, uint32_t size)
{
    mcn_allocator* record = allocator.record();
    return record->mcn_alloc(record, size, MCN_ALLOC_FLAGS);
}

TEST(RecordingAllocator, LogsEveryRequestAsTheModuleMadeIt)
{
    RecordingAllocator allocator;
    void* first = request(allocator, 16);
    // A zero-size request still gets a non-null block and is logged like any other.
    void* second = request(allocator, 0);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(allocator.calls().size(), 2u);
    EXPECT_EQ(allocator.calls()[0].self, allocator.record());
    EXPECT_EQ(allocator.calls()[0].size, 16u);
    EXPECT_EQ(allocator.calls()[0].flags, MCN_ALLOC_FLAGS);
    EXPECT_TRUE(allocator.calls()[0].granted);
    EXPECT_EQ(allocator.calls()[1].size, 0u);
    // Each granted byte holds kFillByte; here all 16 bytes of the first block are checked.
    for (size_t i = 0; i < 16; ++i)
        EXPECT_EQ(static_cast<const uint8_t*>(first)[i], RecordingAllocator::kFillByte) << "byte " << i;
    EXPECT_EQ(allocator.live_blocks(), 2u);
    allocator.release(first);
    allocator.release(second);
    // Releasing null is accepted and leaves the live count unchanged.
    allocator.release(nullptr);
    EXPECT_EQ(allocator.live_blocks(), 0u);
}

TEST(RecordingAllocator, RefusesTheNthRequestOnly)
{
    RecordingAllocator allocator;
    // Only the second request is refused; the third is granted again, so live_blocks counts the
    // two granted blocks.
    allocator.fail_on_call(2);
    EXPECT_NE(request(allocator, 8), nullptr);
    EXPECT_EQ(request(allocator, 8), nullptr);
    EXPECT_NE(request(allocator, 8), nullptr);
    ASSERT_EQ(allocator.calls().size(), 3u);
    EXPECT_FALSE(allocator.calls()[1].granted);
    EXPECT_EQ(allocator.live_blocks(), 2u);
}

TEST(RecordingAllocator, RefusesEveryRequestUntilToldOtherwise)
{
    RecordingAllocator allocator;
    // Refusal lasts until never_fail, and refused requests are still logged with granted false.
    allocator.fail_always();
    EXPECT_EQ(request(allocator, 8), nullptr);
    EXPECT_EQ(request(allocator, 8), nullptr);
    allocator.never_fail();
    EXPECT_NE(request(allocator, 8), nullptr);
    ASSERT_EQ(allocator.calls().size(), 3u);
    EXPECT_FALSE(allocator.calls()[0].granted);
    EXPECT_FALSE(allocator.calls()[1].granted);
    EXPECT_TRUE(allocator.calls()[2].granted);
}

}  // namespace
}  // namespace hostkit
