// The host kit's table reader and comparer: each rule verify, the table
// of expected results and compare_modules rely on, one case a row.
#include <stdint.h>
#include <string.h>

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/case_names.h"

#include "hostkit/answer_comparison.h"
#include "hostkit/answer_table.h"

namespace {

using hostkit::AnswerComparison;
using hostkit::AnswerLine;
using hostkit::AnswerTable;
using hostkit::CallAnswer;
using hostkit::Tolerance;

// Flag bytes as a table line's x87 and SSE columns hold them; the cases OR them together so that a
// call's flags differ from the recorded kInexact by one named bit.
constexpr uint8_t kInexact = 0x20, kUnderflow = 0x10, kInvalid = 0x01;

// Builds one call's answer from a bit pattern. memcpy copies the 64 bits into the double result
// unchanged, so arithmetic on the pattern steps through doubles: kTwo + 1 is the next double above
// 2.0. By default the status is 0 and both flag bytes are kInexact, so a case writes only what it
// changes.
CallAnswer answer(uint64_t bits, uint8_t x87 = kInexact, uint8_t sse = kInexact, int32_t status = 0)
{
    CallAnswer a;
    memcpy(&a.result, &bits, sizeof bits);
    a.status = status;
    a.x87_flags = x87;
    a.sse_flags = sse;
    return a;
}

// How a pair of calls came out: exact, 1 ulp, moved by the log, differs.
enum Outcome { exact, ulp, moved, differs };

// One row of the rule table. It holds a tolerance, the recorded and obtained answers for both
// calls of a single line, and the outcome the comparer must give each call on its own.
struct ComparisonCase {
    const char* name;
    Tolerance tolerance;
    CallAnswer expected[2], got[2];  // LOGBETA, BETA
    // Indexed like expected and got. The test tallies these to predict exact() and differing()
    // over both calls.
    Outcome outcome[2];
};

// The rows below expect the following. With the default, BETA 1 ulp away differs. The pair's
// second member lets BETA be 1 ulp off, and its first lets LOGBETA be. The last member lets calls
// be moved by the log.
Tolerance same_here() { return {}; }
Tolerance other_processor() { return Tolerance{{false, true}, false}; }
Tolerance other_log_form() { return Tolerance{{true, true}, false}; }
Tolerance other_x87_unit() { return Tolerance{{false, true}, true}; }

// The patterns of 1.0 and 2.0. Adding or subtracting n moves the double by n ulps, so kTwo - 1 is
// the largest double below 2.0 and still 1 ulp away.
const uint64_t kOne = 0x3FF0000000000000, kTwo = 0x4000000000000000;

// Notable rows: at 1 ulp a differing flag still makes a difference, except underflow set in both
// units (1 to 2 is the step between the two smallest subnormals). 0 against -0 is not 1 ulp, and
// nor is a NaN's last bit. A moved BETA counts only when LOGBETA on its line moved too; a BETA
// move beside a 1-ulp LOGBETA differs.
const ComparisonCase kComparisonCases[] = {
    {"as recorded", same_here(), {answer(kOne), answer(kTwo)}, {answer(kOne), answer(kTwo)}, {exact, exact}},
    {"SSE flags compared", same_here(), {answer(kOne), answer(kTwo)},
     {answer(kOne, kInexact, kInexact | kInvalid), answer(kTwo)}, {differs, exact}},
    {"SSE flags compared on another processor", other_processor(), {answer(kOne), answer(kTwo)},
     {answer(kOne), answer(kTwo, kInexact, 0)}, {exact, differs}},
    {"x87 flags compared", same_here(), {answer(kOne), answer(kTwo)},
     {answer(kOne), answer(kTwo, kInexact | kInvalid)}, {exact, differs}},
    {"status compared", same_here(), {answer(kOne), answer(kTwo)},
     {answer(kOne, kInexact, kInexact, 1), answer(kTwo)}, {differs, exact}},
    {"BETA 1 ulp on the same processor", same_here(), {answer(kOne), answer(kTwo)},
     {answer(kOne), answer(kTwo + 1)}, {exact, differs}},
    {"BETA 1 ulp on another processor", other_processor(), {answer(kOne), answer(kTwo)},
     {answer(kOne), answer(kTwo - 1)}, {exact, ulp}},
    {"BETA 1 ulp with another inexact flag", other_processor(), {answer(kOne), answer(kTwo)},
     {answer(kOne), answer(kTwo + 1, 0, kInexact)}, {exact, differs}},
    {"BETA 1 ulp with another SSE flag", other_processor(), {answer(kOne), answer(kTwo)},
     {answer(kOne), answer(kTwo + 1, kInexact, kInexact | kInvalid)}, {exact, differs}},
    {"BETA 1 ulp with underflow, which follows tininess", other_processor(), {answer(kOne), answer(1)},
     {answer(kOne), answer(2, kInexact | kUnderflow, kInexact | kUnderflow)}, {exact, ulp}},
    {"BETA 2 ulps on another processor", other_processor(), {answer(kOne), answer(kTwo)},
     {answer(kOne), answer(kTwo + 2)}, {exact, differs}},
    {"BETA 1 ulp across the sign", other_processor(), {answer(kOne), answer(0)},
     {answer(kOne), answer(0x8000000000000000)}, {exact, differs}},
    {"BETA a NaN's last bit", other_processor(), {answer(kOne), answer(0x7FF8000000000000)},
     {answer(kOne), answer(0x7FF8000000000001)}, {exact, differs}},
    {"LOGBETA 1 ulp with the same log", other_processor(), {answer(kOne), answer(kTwo)},
     {answer(kOne + 1), answer(kTwo)}, {differs, exact}},
    {"LOGBETA 1 ulp with the other form of log", other_log_form(), {answer(kOne), answer(kTwo)},
     {answer(kOne + 1), answer(kTwo)}, {ulp, exact}},
    {"LOGBETA and BETA moved by another x87 log", other_x87_unit(), {answer(kOne), answer(kTwo)},
     {answer(kOne + 300), answer(kTwo + 900)}, {moved, moved}},
    {"BETA moved where LOGBETA did not", other_x87_unit(), {answer(kOne), answer(kTwo)},
     {answer(kOne), answer(kTwo + 900)}, {exact, differs}},
    {"BETA moved where LOGBETA was 1 ulp away", Tolerance{{true, true}, true}, {answer(kOne), answer(kTwo)},
     {answer(kOne + 1), answer(kTwo + 900)}, {ulp, differs}},
    {"moved by the log with another status", other_x87_unit(), {answer(kOne), answer(kTwo)},
     {answer(kOne + 300, kInexact, kInexact, 1), answer(kTwo)}, {differs, exact}},
    {"moved by the log with another SSE flag", other_x87_unit(), {answer(kOne), answer(kTwo)},
     {answer(kOne + 300, kInexact, kInexact | kInvalid), answer(kTwo)}, {differs, exact}},
    {"moved without an x87 log", other_processor(), {answer(kOne), answer(kTwo)},
     {answer(kOne + 300), answer(kTwo)}, {differs, exact}},
};

// Runs the test below once per row of kComparisonCases.
class Comparison : public ::testing::TestWithParam<ComparisonCase> {};

TEST_P(Comparison, SortsEachCallAsTheRulesSay)
{
    const ComparisonCase& c = GetParam();
    AnswerLine line{7, kOne, kTwo, "nearest/64", {}, {c.expected[0], c.expected[1]}};
    AnswerComparison comparison(c.tolerance, 10);
    comparison.compare(line, c.got, "nearest/64");
    // Counts are read only after finish(). The next test shows that moved calls are accepted, or
    // turned into differences, by their share of all calls, which is known only at the end.
    comparison.finish();
    // Indexed by Outcome, for the two calls of this one line.
    size_t counts[4] = {0, 0, 0, 0};
    for (int f = 0; f < 2; ++f) {
        ++counts[c.outcome[f]];
        // A single line can put at most one call of each function into within_ulp or moved_count,
        // so each must be exactly 1 or 0.
        EXPECT_EQ(comparison.within_ulp(f), c.outcome[f] == ulp ? 1u : 0u) << hostkit::kAnswerFunctions[f];
        EXPECT_EQ(comparison.moved_count(f), c.outcome[f] == moved ? 1u : 0u) << hostkit::kAnswerFunctions[f];
    }
    EXPECT_EQ(comparison.exact(), counts[exact]);
    EXPECT_EQ(comparison.differing(), counts[differs]);
    // differences() holds one entry per differing call, matching differing().
    EXPECT_EQ(comparison.differences().size(), counts[differs]);
}

// Each instance is named from its row's name through case_name.
INSTANTIATE_TEST_SUITE_P(Rules, Comparison, ::testing::ValuesIn(kComparisonCases),
                         [](const auto& info) { return case_name(info.param.name); });

// Another x87 unit's log moves a call rarely: up to 4 calls, or one in
// 500, are taken as moved; more are all differences.
TEST(Comparison, MoreCallsMovedThanAnotherLogExplainsAreDifferences)
{
    // One scenario: how many lines are compared, and how many of them carry a moved call.
    struct Run {
        size_t lines, moved_lines;  // LOGBETA moved alone on each: one call a line
        bool tolerated;
    };
    // Worked limits: 10 lines make 20 calls, so 4 moved are tolerated and 5 are not. 2500 lines
    // make 5000 calls, so one in 500 allows 10, and 11 is too many.
    for (const Run run : {Run{10, 4, true}, Run{10, 5, false}, Run{2500, 10, true}, Run{2500, 11, false}}) {
        const AnswerLine line{1, kOne, kTwo, "nearest/64", {}, {answer(kOne), answer(kTwo)}};
        // LOGBETA moved 5 ulps, with BETA as recorded.
        const CallAnswer moved[2] = {answer(kOne + 5), answer(kTwo)};
        AnswerComparison comparison(other_x87_unit(), 10);
        for (size_t i = 0; i < run.lines; ++i)
            comparison.compare(line, i < run.moved_lines ? moved : line.answers, "nearest/64");
        comparison.finish();
        SCOPED_TRACE(std::to_string(run.moved_lines) + " of " + std::to_string(2 * run.lines) + " calls moved");
        // The judgement is all or nothing. Once the limit is passed, every moved call becomes a
        // difference and moved_count drops to 0.
        EXPECT_EQ(comparison.differing(), run.tolerated ? 0u : run.moved_lines);
        EXPECT_EQ(comparison.moved_count(0), run.tolerated ? run.moved_lines : 0u);
    }
}

// The two header lines the reader requires; the "no processor line" and "no log line" rows are
// refused without one or the other.
constexpr const char* kHeader = "# processor: AuthenticAMD, A Processor, signature 00B00F21\n"
                                "# C library log: with fused multiply-add\n";
// Fields: a, b, setting, then for each of LOGBETA and BETA the result in 16 hex digits, status,
// two mark bytes in 4 hex digits, x87 flags, and SSE flags.
constexpr const char* kLine =
    "3FCA722439292550 3FC17C930499D87B nearest/64 4003AFE91F07B42B 0 0000 20 20 40276E3902B0C3A6 0 0000 20 20";

// One text given to parse_answer_table, with what its error must contain if it is refused.
struct ReaderCase {
    const char* name;
    std::string text;
    const char* refusal;  // what the error says; null when the text is read
};

const ReaderCase kReaderCases[] = {
    {"a table", std::string(kHeader) + kLine + "\n", nullptr},
    {"CR LF line ends and blank lines", std::string(kHeader) + "\r\n" + kLine + "\r\n", nullptr},
    {"a negative status within 32 bits", std::string(kHeader) + kLine + "\n" +
         "3FCA722439292550 3FC17C930499D87B down/53 7FF8000000000000 -2147483648 0001 01 01 "
         "7FF8000000000000 2147483647 0100 00 00\n", nullptr},
    {"trailing text", std::string(kHeader) + kLine + " 20\n", "line 3 is not a reference result"},
    {"a field missing", std::string(kHeader) + std::string(kLine, strlen(kLine) - 3) + "\n", "line 3"},
    {"a NUL byte in a line", std::string(kHeader) + std::string(kLine) + std::string(1, '\0') + "x\n", "line 3"},
    {"a status beyond 32 bits", std::string(kHeader) +
         "3FCA722439292550 3FC17C930499D87B nearest/64 4003AFE91F07B42B 4294967296 0000 20 20 "
         "40276E3902B0C3A6 0 0000 20 20\n", "line 3"},
    {"a status just beyond 32 bits", std::string(kHeader) +
         "3FCA722439292550 3FC17C930499D87B nearest/64 4003AFE91F07B42B 0 0000 20 20 "
         "40276E3902B0C3A6 2147483648 0000 20 20\n", "line 3"},
    {"a result of 17 digits", std::string(kHeader) +
         "3FCA722439292550 3FC17C930499D87B nearest/64 04003AFE91F07B42B 0 0000 20 20 "
         "40276E3902B0C3A6 0 0000 20 20\n", "line 3"},
    {"a setting that is none", std::string(kHeader) +
         "3FCA722439292550 3FC17C930499D87B nearest/80 4003AFE91F07B42B 0 0000 20 20 "
         "40276E3902B0C3A6 0 0000 20 20\n", "line 3"},
    {"no processor line", std::string("# C library log: with fused multiply-add\n") + kLine + "\n",
     "names no processor"},
    {"no log line", std::string("# processor: AuthenticAMD, A Processor, signature 00B00F21\n") + kLine + "\n",
     "names no form of the C library's log"},
    {"no results", kHeader, "holds no results"},
};

class Reader : public ::testing::TestWithParam<ReaderCase> {};

// Texts with no refusal must parse without throwing. The others must throw a runtime_error whose
// message contains the refusal; any other exception type escapes and fails the test.
TEST_P(Reader, ReadsTablesAndRefusesAnythingElse)
{
    const ReaderCase& c = GetParam();
    if (c.refusal == nullptr) {
        EXPECT_NO_THROW(hostkit::parse_answer_table(c.text));
        return;
    }
    try {
        hostkit::parse_answer_table(c.text);
        // Reached only when a text that should be refused was parsed.
        ADD_FAILURE() << "read";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos) << e.what();
    }
}

// Each instance is named from its row's name through case_name.
INSTANTIATE_TEST_SUITE_P(Lines, Reader, ::testing::ValuesIn(kReaderCases),
                         [](const auto& info) { return case_name(info.param.name); });

TEST(Reader, TakesEveryFieldOfALineAndTheReleasesHeader)
{
    // Besides the two required header lines, this table carries the module's SHA-256 and a
    // declared count of result lines.
    const AnswerTable table = hostkit::parse_answer_table(
        std::string(kHeader) + "# module SHA-256: 7a5c\n# result lines: 1\n" +
        "3FCA722439292550 3FC17C930499D87B up/53 7FF8000000000000 -7 0102 21 3F 0000000000000001 120836 0001 10 04\n");
    ASSERT_EQ(table.lines.size(), 1u);
    const AnswerLine& line = table.lines[0];
    EXPECT_EQ(line.line_number, 5u);
    EXPECT_EQ(line.a_bits, 0x3FCA722439292550u);
    EXPECT_EQ(line.b_bits, 0x3FC17C930499D87Bu);
    EXPECT_EQ(line.setting_name, "up/53");
    // The setting name "up/53" is split into 53 bits of precision and rounding up.
    EXPECT_EQ(*line.setting.precision_bits, 53);
    EXPECT_EQ(*line.setting.rounding, hostkit::Rounding::up);
    EXPECT_EQ(line.answers[0].bits(), 0x7FF8000000000000u);
    EXPECT_EQ(line.answers[0].status, -7);
    // The marks field "0102" gives marks[0] = 0x01 and marks[1] = 0x02.
    EXPECT_EQ(line.answers[0].marks[0], 0x01);
    EXPECT_EQ(line.answers[0].marks[1], 0x02);
    EXPECT_EQ(line.answers[0].x87_flags, 0x21);
    EXPECT_EQ(line.answers[0].sse_flags, 0x3F);
    EXPECT_EQ(line.answers[1].bits(), 1u);
    EXPECT_EQ(line.answers[1].status, 120836);
    EXPECT_EQ(line.answers[1].marks[1], 0x01);
    EXPECT_EQ(line.answers[1].x87_flags, 0x10);
    EXPECT_EQ(line.answers[1].sse_flags, 0x04);
    // Kept as the text after the label, here just 4 characters.
    EXPECT_EQ(table.module_sha256, "7a5c");
    EXPECT_EQ(table.declared_lines, 1u);
    // answer_line_text writes the parsed fields back to the very text that was read: the round
    // trip loses nothing.
    EXPECT_EQ(hostkit::answer_line_text(line.a_bits, line.b_bits, line.setting_name, line.answers),
              "3FCA722439292550 3FC17C930499D87B up/53 7FF8000000000000 -7 0102 21 3F 0000000000000001 120836 0001 "
              "10 04");
}

}  // namespace
