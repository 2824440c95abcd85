// The registration handler: what it allocates, what it fills in, and what
// it does when the host's allocator fails.
#include <string.h>

#include "module_fixture.h"

namespace {

// Blocks are sized in words: the function block is the count plus the table address (2 words), and
// the callback block is the count plus one callback per table entry (3 words).
constexpr uint32_t kWord = sizeof(mcn_word);

class Handler : public ModuleTest {
protected:
    // Exactly one request, of `size` bytes with the fixed flags, naming the
    // allocator record itself.
    void expect_one_allocation(uint32_t size)
    {
        const auto& allocations = host_.allocator().calls();
        ASSERT_EQ(1u, allocations.size());
        EXPECT_EQ(size, allocations[0].size);
        EXPECT_EQ(MCN_ALLOC_FLAGS, allocations[0].flags);
        // The allocator must be handed the allocator field of the record given to the module
        // through main_entry in SetUp, not some other record.
        EXPECT_EQ(host_.record()->allocator, allocations[0].self);
    }
};

TEST_F(Handler, UnknownKindsAllocateNothing)
{
    // Every kind here is outside the two known queries, including zero, negatives and INT32_MIN;
    // none of them may allocate or raise an error.
    for (int32_t kind : {0, 3, -1, 1000, INT32_MIN}) {
        EXPECT_EQ(nullptr, handler()(kind)) << kind;
        EXPECT_TRUE(host_.allocator().calls().empty()) << kind;
        EXPECT_TRUE(host_.raised_errors().empty()) << kind;
    }
}

TEST_F(Handler, FunctionBlockHoldsCountAndTable)
{
    mcn_block* block = handler()(MCN_QUERY_FUNCTIONS);
    ASSERT_NE(nullptr, block);
    expect_one_allocation(2 * kWord);
    EXPECT_EQ(2u, block[0]);
    // Word 1 holds the table's address, so the word is cast back to a record pointer before the
    // names are read.
    const auto* table = reinterpret_cast<const mcn_function_record*>(block[1]);
    EXPECT_STREQ("LOGBETA", table[0].name);
    EXPECT_STREQ("BETA", table[1].name);
}

TEST_F(Handler, CallbackBlockHoldsCountAndCallbacksInTableOrder)
{
    mcn_block* block = handler()(MCN_QUERY_CALLBACKS);
    ASSERT_NE(nullptr, block);
    expect_one_allocation(3 * kWord);
    EXPECT_EQ(2u, block[0]);

    // Entry 0 evaluates LOGBETA, entry 1 BETA: B(2, 3) = 1/12.
    const double a = 2, b = 3;
    // The record is zero-initialized, so only the two argument values are set.
    mcn_call call{};
    call.args[0].value = &a;
    call.args[1].value = &b;
    double result = 0;
    EXPECT_EQ(0, reinterpret_cast<mcn_callback>(block[1])(&call, &result));
    // EXPECT_EQ requires this exact double, ln(1/12), not merely a close value.
    EXPECT_EQ(-2.4849066497880004, result);
    EXPECT_EQ(0, reinterpret_cast<mcn_callback>(block[2])(&call, &result));
    // B(2, 3) = Gamma(2) Gamma(3) / Gamma(5) = 1 * 2 / 24 = 1/12.
    EXPECT_NEAR(1.0 / 12, result, 1e-17);
}

TEST_F(Handler, EveryCallGivesAFreshBlockWithTheSamePayload)
{
    for (int32_t kind : {MCN_QUERY_FUNCTIONS, MCN_QUERY_CALLBACKS}) {
        mcn_block* first = handler()(kind);
        mcn_block* second = handler()(kind);
        ASSERT_NE(nullptr, first);
        ASSERT_NE(nullptr, second);
        EXPECT_NE(first, second);
        const size_t words = kind == MCN_QUERY_FUNCTIONS ? 2 : 3;
        EXPECT_EQ(0, memcmp(first, second, words * kWord)) << kind;
    }
    // Two kinds times two calls each gives four allocations, so no block is cached and reused.
    EXPECT_EQ(4u, host_.allocator().calls().size());
}

TEST_F(Handler, AllocationFailureRaisesOneErrorAndReturnsNull)
{
    host_.allocator().fail_always();
    // Every service flag starts at 0x5A, so any write by the module shows up as a change.
    host_.fill_service_flags(0x5A);
    for (int32_t kind : {MCN_QUERY_FUNCTIONS, MCN_QUERY_CALLBACKS}) {
        // Both logs are cleared for each kind, so the counts below apply to that kind alone.
        host_.clear_service_calls();
        host_.allocator().clear_calls();
        EXPECT_EQ(nullptr, handler()(kind)) << kind;
        EXPECT_EQ(1u, host_.allocator().calls().size()) << "no retry";
        ASSERT_EQ(1u, host_.raised_errors().size()) << kind;
        EXPECT_EQ(MCN_ERR_ALLOC, host_.raised_errors()[0].code);
        EXPECT_EQ(0, host_.raised_errors()[0].word);
        EXPECT_TRUE(host_.unprovided_services().empty()) << kind;
    }
    // Only the error group's flag may change, and it must become 1; every other flag must still
    // read 0x5A.
    for (int group = 0; group < hostkit::kServiceGroups; ++group)
        EXPECT_EQ(group == MCN_SERVICE_GROUP_ERRORS ? 1 : 0x5A, host_.service_flag(group)) << group;
}

TEST_F(Handler, ASecondMainCallMovesTheModuleToTheNewHost)
{
    hostkit::HostContext second;
    // After a second main call, blocks come from the new host's allocator and the first host's
    // allocator is never asked.
    const mcn_image_info_record* again = module_->main_entry()(second.record(), 0xFFFFFFFFu);
    EXPECT_EQ(info_, again);
    EXPECT_NE(nullptr, handler()(MCN_QUERY_FUNCTIONS));
    EXPECT_TRUE(host_.allocator().calls().empty());
    ASSERT_EQ(1u, second.allocator().calls().size());
    EXPECT_EQ(second.record()->allocator, second.allocator().calls()[0].self);
}

}  // namespace
