// How a call typed on the command line is taken apart.
#include <gtest/gtest.h>

#include <stdexcept>

#include "tovanhost/call_text.h"

namespace tovanhost {
namespace {

TEST(ParseCallText, SplitsNameAndArguments)
{
    // Spaces around the name, the parentheses and each argument are dropped, while each argument
    // keeps its text as typed, so "3.5e1" stays a string.
    const CallText call = parse_call_text("  LOGBETA( 2 ,3.5e1 ) ");
    EXPECT_EQ(call.name, "LOGBETA");
    EXPECT_EQ(call.args, (std::vector<std::string>{"2", "3.5e1"}));
}

TEST(ParseCallText, KeepsEmptyAndOddArgumentsForTheCallerToJudge)
{
    EXPECT_TRUE(parse_call_text("F()").args.empty());
    // A trailing comma leaves an empty last argument rather than an error.
    EXPECT_EQ(parse_call_text("F(1,)").args, (std::vector<std::string>{"1", ""}));
    // A comma inside nested parentheses does not split an argument.
    EXPECT_EQ(parse_call_text("F(nan(1), 2)").args, (std::vector<std::string>{"nan(1)", "2"}));
}

TEST(ParseCallText, RefusesWhatIsNotACall)
{
    // Each text breaks the NAME(args) form: no list, no name, a leading digit, an unclosed list,
    // trailing text, or a hyphen.
    for (const char* text : {"", "LOGBETA", "LOGBETA 2, 3", "(2, 3)", "2(1)", "LOGBETA(2, 3", "LOGBETA(2, 3) x",
                             "LOG-BETA(2, 3)"})
        EXPECT_THROW(parse_call_text(text), std::invalid_argument) << text;
}

}  // namespace
}  // namespace tovanhost
