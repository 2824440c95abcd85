// The ordered pipeline: items come back in the order submitted whatever
// the threads, with the slots and the bytes in flight bounded, a failure
// thrown on the calling thread in its place, and an emit that stops it.
#include <gtest/gtest.h>

#include <chrono>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tovanhost/ordered_pipeline.h"

namespace tovanhost {
namespace {

struct Item {
    int value = 0;
    int result = 0;
    size_t bytes = 0;  // as submitted
};

// Later items take less time, so that with several threads they finish
// before earlier ones.
void process(Item& item)
{
    std::this_thread::sleep_for(std::chrono::microseconds((item.value * 7919) % 13 * 50));
    if (item.value == -1)
        throw std::bad_alloc();
    item.result = item.value * item.value + 1;
}

TEST(OrderedPipeline, GivesItemsBackInOrderWithinItsBounds)
{
    constexpr size_t kMaxBytes = 1000;
    for (unsigned jobs : {1u, 2u, 3u, 8u}) {
        const size_t slots = jobs > 1 ? 3 * jobs : 1;
        OrderedPipeline<Item> pipeline(jobs, slots, kMaxBytes, process);
        std::vector<int> results;
        size_t in_flight = 0, bytes_in_flight = 0;
        auto emit = [&](Item& item) {
            results.push_back(item.result);
            --in_flight;
            bytes_in_flight -= item.bytes;
            return true;
        };
        for (int i = 0; i < 400; ++i) {
            Item* item = pipeline.next(emit);
            ASSERT_NE(item, nullptr);
            // Room for one more: a slot free, and bytes below the bound
            // unless nothing is in flight.
            ASSERT_LT(in_flight, slots) << jobs;
            ASSERT_TRUE(in_flight == 0 || bytes_in_flight < kMaxBytes) << jobs << " at " << i;
            item->value = i;
            // Items from a tenth of the bound to three times it.
            item->bytes = static_cast<size_t>(i % 30 + 1) * kMaxBytes / 10;
            ++in_flight;
            bytes_in_flight += item->bytes;
            ASSERT_TRUE(pipeline.submit(item->bytes, emit));
        }
        ASSERT_TRUE(pipeline.finish(emit));
        EXPECT_EQ(in_flight, 0u);
        ASSERT_EQ(results.size(), 400u) << jobs;
        for (int i = 0; i < 400; ++i)
            ASSERT_EQ(results[i], i * i + 1) << jobs << " at " << i;
    }
}

// An item whose processing throws: the items before it come out, then
// its exception, on the calling thread.
TEST(OrderedPipeline, ThrowsAFailureWhereItsItemWouldComeOut)
{
    for (unsigned jobs : {1u, 4u}) {
        OrderedPipeline<Item> pipeline(jobs, 3 * jobs, 1 << 20, process);
        std::vector<int> results;
        auto emit = [&](Item& item) {
            results.push_back(item.value);
            return true;
        };
        bool thrown = false;
        try {
            for (int i = 0; i < 50; ++i) {
                Item* item = pipeline.next(emit);
                item->value = i == 20 ? -1 : i;
                pipeline.submit(1, emit);
            }
            pipeline.finish(emit);
        } catch (const std::bad_alloc&) {
            thrown = true;
        }
        EXPECT_TRUE(thrown) << jobs;
        ASSERT_EQ(results.size(), 20u) << jobs;
        for (int i = 0; i < 20; ++i)
            EXPECT_EQ(results[i], i);
    }
}

// An emit that returns false (an output that cannot be written) stops
// the pipeline: next gives no item, finish says so.
TEST(OrderedPipeline, StopsWhenEmitSaysSo)
{
    for (unsigned jobs : {1u, 3u}) {
        OrderedPipeline<Item> pipeline(jobs, jobs > 1 ? 3 * jobs : 1, 1 << 20, process);
        int emitted = 0;
        auto emit = [&](Item&) { return ++emitted < 5; };
        bool stopped = false;
        for (int i = 0; i < 100 && !stopped; ++i) {
            Item* item = pipeline.next(emit);
            if (item == nullptr) {
                stopped = true;
                break;
            }
            item->value = i;
            stopped = !pipeline.submit(1, emit);
        }
        if (!stopped)
            stopped = !pipeline.finish(emit);
        EXPECT_TRUE(stopped) << jobs;
        EXPECT_EQ(emitted, 5) << jobs;
    }
}

}  // namespace
}  // namespace tovanhost
