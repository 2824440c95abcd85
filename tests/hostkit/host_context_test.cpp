// The host's context record and its service table, called as a module
// calls them: through the addresses in the records.
#include <gtest/gtest.h>
#include <math.h>

#include <stdexcept>

#include "hostkit/host_context.h"

namespace hostkit {
namespace {

// Calls a service the way a module does. It takes the address from the record's service_table,
// casts it to the raise-error signature whatever the slot, and calls it while the context is
// active. Routines record into the active context, as the last test shows.
int32_t call_service(HostContext& context, int group, int routine, int32_t code, int32_t word)
{
    const auto fn = reinterpret_cast<mcn_raise_error_fn>(context.record()->service_table[group][routine]);
    HostContext::Active active(context);
    return fn(code, word);
}

TEST(HostContext, PointsItsRecordAtItsParts)
{
    HostContext context;
    mcn_host* host = context.record();
    EXPECT_NE(host->service_table, nullptr);
    EXPECT_EQ(host->allocator, context.allocator().record());
    // A new context's invalid result is NaN until set_invalid_result changes it.
    EXPECT_TRUE(isnan(host->constants->invalid_result));
    context.set_invalid_result(-2.5);
    EXPECT_EQ(host->constants->invalid_result, -2.5);
    // A write through the record is seen by service_flag(), so both use the same storage.
    host->service_flags[MCN_SERVICE_GROUP_ERRORS] = 1;
    EXPECT_EQ(context.service_flag(MCN_SERVICE_GROUP_ERRORS), 1);
    // fill_service_flags sets every group from 0 to kServiceGroups - 1, as the first and last
    // checks show.
    context.fill_service_flags(0x5A);
    EXPECT_EQ(context.service_flag(MCN_SERVICE_GROUP_ERRORS), 0x5A);
    EXPECT_EQ(context.service_flag(0), 0x5A);
    EXPECT_EQ(context.service_flag(kServiceGroups - 1), 0x5A);
}

// Each raise is kept in order with its code and word, and the reporter is called once per raise.
TEST(HostContext, RecordsAndReportsRaisedErrors)
{
    HostContext context;
    std::vector<int32_t> reported;
    context.set_error_reporter([&](const RaisedError& error) { reported.push_back(error.code); });
    call_service(context, MCN_SERVICE_GROUP_ERRORS, MCN_SERVICE_RAISE_ERROR, MCN_ERR_ALLOC, 0);
    call_service(context, MCN_SERVICE_GROUP_ERRORS, MCN_SERVICE_RAISE_ERROR, 7, -1);
    ASSERT_EQ(context.raised_errors().size(), 2u);
    EXPECT_EQ(context.raised_errors()[0].code, MCN_ERR_ALLOC);
    EXPECT_EQ(context.raised_errors()[0].word, 0);
    EXPECT_EQ(context.raised_errors()[1].code, 7);
    EXPECT_EQ(context.raised_errors()[1].word, -1);
    EXPECT_EQ(reported, (std::vector<int32_t>{MCN_ERR_ALLOC, 7}));
    EXPECT_TRUE(context.unprovided_services().empty());
}

// Group 5 routine 2, and routine 3 of the errors group, are slots with nothing behind them.
// Calling them notes group and routine in order and raises no error.
TEST(HostContext, NotesWhichMissingRoutineWasCalled)
{
    HostContext context;
    call_service(context, 5, 2, 0, 0);
    call_service(context, MCN_SERVICE_GROUP_ERRORS, 3, 0, 0);
    ASSERT_EQ(context.unprovided_services().size(), 2u);
    EXPECT_EQ(context.unprovided_services()[0].group, 5);
    EXPECT_EQ(context.unprovided_services()[0].routine, 2);
    EXPECT_EQ(context.unprovided_services()[1].group, MCN_SERVICE_GROUP_ERRORS);
    EXPECT_EQ(context.unprovided_services()[1].routine, 3);
    EXPECT_TRUE(context.raised_errors().empty());
}

int32_t MCN_CDECL replacement_routine(int32_t code, int32_t word)
{
    return code + word;
}

// Replacement touches only this context's table; other keeps the recording routine. A group index
// of kServiceGroups, one past the last, throws out_of_range.
TEST(HostContext, TakesARoutineOfTheCallersInOneSlotOfItsOwnTable)
{
    HostContext context;
    HostContext other;
    context.replace_service_routine(MCN_SERVICE_GROUP_ERRORS, MCN_SERVICE_RAISE_ERROR,
                                    reinterpret_cast<mcn_service_fn>(&replacement_routine));
    EXPECT_EQ(call_service(context, MCN_SERVICE_GROUP_ERRORS, MCN_SERVICE_RAISE_ERROR, 40, 2), 42);
    EXPECT_TRUE(context.raised_errors().empty()) << "the replaced routine no longer records";
    call_service(other, MCN_SERVICE_GROUP_ERRORS, MCN_SERVICE_RAISE_ERROR, MCN_ERR_ALLOC, 0);
    ASSERT_EQ(other.raised_errors().size(), 1u) << "another context keeps its own table";
    EXPECT_THROW(context.replace_service_routine(kServiceGroups, 0, nullptr), std::out_of_range);
}

// raise comes from first's table yet records in whichever context is active. Inside inner that is
// second; once inner ends, Active makes first active again.
TEST(HostContext, RecordsInTheContextThatIsActive)
{
    HostContext first;
    HostContext second;
    const auto raise = reinterpret_cast<mcn_raise_error_fn>(
        first.record()->service_table[MCN_SERVICE_GROUP_ERRORS][MCN_SERVICE_RAISE_ERROR]);
    {
        HostContext::Active outer(first);
        {
            HostContext::Active inner(second);
            raise(1, 0);
        }
        raise(2, 0);
    }
    raise(3, 0);  // no context active: nowhere to record, and no harm
    ASSERT_EQ(first.raised_errors().size(), 1u);
    EXPECT_EQ(first.raised_errors()[0].code, 2);
    ASSERT_EQ(second.raised_errors().size(), 1u);
    EXPECT_EQ(second.raised_errors()[0].code, 1);
}

}  // namespace
}  // namespace hostkit
