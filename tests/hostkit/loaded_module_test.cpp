// The host kit's side of loading: what it reads from a module, how it
// calls it, what its own records note, and which files it refuses.
#include <gtest/gtest.h>

#include <string>

#include "fake_modules.h"
#include "hostkit/host_context.h"
#include "hostkit/load_error.h"
#include "hostkit/loaded_module.h"

namespace hostkit {
namespace {

// The real module, whose path comes from the build.
const std::string kModule = TOVANMOD_PATH;

// The message of the LoadError that loading `path` throws, or "loaded".
std::string refusal(const std::string& path, HostContext& context)
{
    // The module is unloaded when the try block ends. Only LoadError is caught, so any other
    // exception fails the calling test.
    try {
        LoadedModule module(path, context);
    } catch (const LoadError& error) {
        return error.what();
    }
    return "loaded";
}

TEST(LoadedModule, ReadsTheImageAndModuleRecords)
{
    HostContext context;
    const LoadedModule module(kModule, context);
    EXPECT_EQ(module.path(), kModule);
    EXPECT_EQ(module.info().module_name, "tovanmod");
    EXPECT_EQ(module.info().version, TOVAN_VERSION_TEXT);
    EXPECT_EQ(module.info().release, "tovanmod-" TOVAN_VERSION_TEXT);
    // Only the build date's length is checked, not its text.
    EXPECT_EQ(module.info().build_date.size(), 11u);
    EXPECT_EQ(module.info().copyright, TOVAN_COPYRIGHT_TEXT);
}

// Functions come in the module table's order, and each takes exactly two arguments.
TEST(LoadedModule, TakesTheFunctionsFromTheModulesTable)
{
    HostContext context;
    const LoadedModule module(kModule, context);
    ASSERT_EQ(module.functions().size(), 2u);
    EXPECT_EQ(module.functions()[0].name, "LOGBETA");
    EXPECT_EQ(module.functions()[1].name, "BETA");
    for (const ModuleFunction& function : module.functions()) {
        EXPECT_EQ(function.min_args, 2u);
        EXPECT_EQ(function.max_args, 2u);
        EXPECT_NE(function.callback, nullptr);
    }
}

// Whole names match ignoring case; a prefix such as "BET" does not.
TEST(LoadedModule, FindsFunctionsIgnoringCase)
{
    HostContext context;
    const LoadedModule module(kModule, context);
    EXPECT_EQ(module.find("logbeta"), &module.functions()[0]);
    EXPECT_EQ(module.find("Beta"), &module.functions()[1]);
    EXPECT_EQ(module.find("GAMMA"), nullptr);
    EXPECT_EQ(module.find("BET"), nullptr);
}

// Loading leaves no block live, so every block the module handed over was given back. Every
// allocator call passed the record's own allocator as self and was granted.
TEST(LoadedModule, GivesBackEveryBlockTheModuleHandedOver)
{
    HostContext context;
    const LoadedModule module(kModule, context);
    EXPECT_EQ(context.allocator().live_blocks(), 0u);
    ASSERT_FALSE(context.allocator().calls().empty());
    for (const AllocationCall& call : context.allocator().calls()) {
        EXPECT_EQ(call.self, context.record()->allocator);
        EXPECT_TRUE(call.granted);
    }
}

// Worked value: B(2, 3) = 1!·2!/4! = 1/12, and ln(1/12) = -2.4849066497880004. first_marked() of 0
// means no argument was marked.
TEST(LoadedModule, CallsReturnTheValue)
{
    HostContext context;
    const LoadedModule module(kModule, context);
    const CallAnswer outcome = module.call(*module.find("LOGBETA"), {2.0, 3.0});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.result, -2.4849066497880004);
    EXPECT_EQ(outcome.first_marked(), 0u);
}

// The result is the host's invalid result set before loading. first_marked() counts arguments from
// 1, so b, the only marked one, gives 2.
TEST(LoadedModule, RefusedCallsCarryTheMarkAndTheHostsInvalidResult)
{
    HostContext context;
    context.set_invalid_result(-7.25);
    const LoadedModule module(kModule, context);
    const CallAnswer outcome = module.call(*module.find("BETA"), {3.0, -1.0});
    EXPECT_EQ(outcome.status, MCN_RC_INVALID);
    EXPECT_EQ(outcome.result, -7.25);
    EXPECT_EQ(outcome.marks[0], 0);  // b alone
    EXPECT_EQ(outcome.marks[1], MCN_ARG_INVALID);
    EXPECT_EQ(outcome.first_marked(), 2u);
}

// An argument count outside the record's min and max throws invalid_argument.
TEST(LoadedModule, RejectsAnArgumentCountTheRecordDoesNotAllow)
{
    HostContext context;
    const LoadedModule module(kModule, context);
    EXPECT_THROW(module.call(module.functions()[0], {1.0}), std::invalid_argument);
    EXPECT_THROW(module.call(module.functions()[0], {1.0, 2.0, 3.0}), std::invalid_argument);
}

// The allocator fails on its first or its second call, and either way the load is refused the same
// way. Exactly one error is raised and reported, the errors group's service flag is 1, and no
// block is left live.
TEST(LoadedModule, ReportsTheErrorRaisedWhenTheAllocatorFails)
{
    for (size_t failing_call : {1u, 2u}) {
        HostContext context;
        std::vector<RaisedError> reported;
        context.set_error_reporter([&](const RaisedError& error) { reported.push_back(error); });
        context.allocator().fail_on_call(failing_call);
        const std::string message = refusal(kModule, context);
        EXPECT_NE(message.find("raised host error 1016 (word 0)"), std::string::npos) << message;
        // The host's own allocator failed: the file is not to blame.
        EXPECT_EQ(message.rfind("cannot take on '" + kModule + "': the host's allocator refused the module ", 0), 0u)
            << message;
        EXPECT_EQ(message.find("not a function module"), std::string::npos) << message;
        ASSERT_EQ(context.raised_errors().size(), 1u);
        EXPECT_EQ(context.raised_errors()[0].code, MCN_ERR_ALLOC);
        EXPECT_EQ(reported.size(), 1u);
        EXPECT_EQ(context.service_flag(MCN_SERVICE_GROUP_ERRORS), 1);
        EXPECT_TRUE(context.unprovided_services().empty());
        EXPECT_EQ(context.allocator().live_blocks(), 0u) << "after a failure on call " << failing_call;
    }
}

// A module with a one-function table of its own is read and called the same way.
TEST(LoadedModule, WorksWithAnyModuleByItsOwnTable)
{
    HostContext context;
    const LoadedModule module(fake("half"), context);
    ASSERT_EQ(module.functions().size(), 1u);
    EXPECT_EQ(module.functions()[0].name, "HALF");
    EXPECT_EQ(module.call(*module.find("half"), {3.0}).result, 1.5);
    EXPECT_EQ(module.find("LOGBETA"), nullptr);
}

struct Refusal {
    const char* file;
    const char* reason;
};

// Makes gtest print only the file's name for a parameter.
void PrintTo(const Refusal& refusal, std::ostream* out)
{
    *out << refusal.file;
}

class RefusedFile : public testing::TestWithParam<Refusal> {};

// The message must match exactly: the quoted path, "is not a function module: ", then the reason.
TEST_P(RefusedFile, IsRefusedWithTheReason)
{
    HostContext context;
    const std::string path = fake(GetParam().file);
    EXPECT_EQ(refusal(path, context), "'" + path + "' is not a function module: " + GetParam().reason);
}

// Each fake variant is refused at the step its FAKE_ definition breaks, and each test is named by
// the file.
INSTANTIATE_TEST_SUITE_P(
    FakeModules, RefusedFile,
    testing::Values(
        Refusal{"no_entry", "it exports no mcn_main"},
        Refusal{"null_image", "mcn_main returned no image information record"},
        Refusal{"bad_marker", "its image information record does not start with \"ZEP_Image_Information=\""},
        Refusal{"bad_magic", "its image information record has magic 0xDEADBEEF, not 0xB0BDEBED"},
        Refusal{"null_module_list", "its image information record has no module list"},
        Refusal{"null_handler", "its module record has no handler"},
        Refusal{"handler_returns_null", "its handler returned no function table (query 1)"}),
    [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.file); });

// A text file and a missing path fail earlier, at loading the library, so their message starts
// "cannot load module" rather than "not a function module". rfind(prefix, 0) == 0 tests that the
// message starts with the prefix.
TEST(LoadedModule, RefusesFilesThatAreNotLibraries)
{
    HostContext context;
    const std::string text_file = std::string(HOSTKIT_TEST_DATA) + "/not_a_module.txt";
    EXPECT_EQ(refusal(text_file, context).rfind("cannot load module '" + text_file + "': ", 0), 0u);
    const std::string missing = std::string(HOSTKIT_TEST_DATA) + "/no-such-module";
    EXPECT_EQ(refusal(missing, context).rfind("cannot load module '" + missing + "': ", 0), 0u);
}

}  // namespace
}  // namespace hostkit
