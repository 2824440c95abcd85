// The table of expected results: what the module answered, call by call,
// when the table was written, so that a change made for speed or tidiness
// that changes any result is caught by the tests.
//
//     expected_results write MODULE TABLE   call MODULE and write TABLE
//     expected_results check MODULE TABLE   call MODULE and compare with TABLE
//
// The module is loaded from its file as a host loads it.  Each line of the
// table is one argument pair under one control setting (four rounding
// directions, x87 precision 64 and 53 bits), with each callback's result
// bits, status, the marks left on the two argument slots and the flags
// raised in the x87 unit and in SSE.  The table is written on purpose, in
// the commit that changes a result, with the reason in its message.
//
// x86-64 and the 32-bit targets each have a table (cmake/reference_results.cmake
// says which), since the C library's log differs between them on a few
// arguments in ten thousand.
//
// The x87 code runs on the processor itself, so the table is that
// processor's answer, and it names the processor (for the 32-bit targets
// here, the x87 unit that user-mode qemu emulates, whatever the machine
// under it).  Processors of other makes may differ in the last bits of
// f2xm1, which only BETA goes through: on another processor LOGBETA is
// still compared bit for bit, and a BETA result may differ by one ulp
// (and then in its underflow flag); the output says which comparison was
// made.  On x86-64 the C library's log has one form for processors with
// fused multiply-add (and AVX2) and one without, and in directed rounding
// they may differ in the last bit: where this processor's form is not the
// table's, LOGBETA is compared within 1 ulp too, and the output says so.
// On the 32-bit targets log is the x87 fyl2x (fyl2xp1 near 1) rounded to
// double.  This machine's processor and qemu's emulation give the same
// double on every argument the accuracy report's pairs pass log, but on
// four million random arguments they differ by an ulp on 53.  Where this
// processor's fyl2x rounds an argument the other way, LOGBETA moves, by
// up to hundreds of ulps where ln B is small beside its terms, and BETA
// with it: on another processor such a call is tolerated, and listed,
// when its status, marks and flags are as recorded, as long as no more
// than one call in 500 moves; more are differences.
//
// The table is read and compared by the host kit's reader and comparer
// (hostkit/answer_table.h, hostkit/answer_comparison.h), which tovanhost
// verify uses on the release's reference results: the tests run verify's
// own rules.
//
// Exit status 0 when every call agrees, 1 when one differs (each
// difference is printed), 2 when the module or the table cannot be read,
// 3 for a wrong command line.
#include <inttypes.h>
#include <stdio.h>
#include <string.h>

#include <exception>
#include <limits>
#include <string>
#include <vector>

#include "comparison/module_answer.h"
#include "comparison/module_under_test.h"
#include "hostkit/answer_comparison.h"
#include "hostkit/answer_table.h"
#include "hostkit/call_answer.h"
#include "hostkit/user_files.h"
#include "support/bits.h"
#include "tests/expected_results/table_pairs.h"
#include "tovanhost/processor_identity.h"

namespace {

using comparison::ControlSetting;
using comparison::Pair;
using hostkit::AnswerComparison;
using hostkit::AnswerLine;
using hostkit::AnswerTable;
using hostkit::CallAnswer;
using hostkit::CallDifference;

using tovanhost::this_processor;

// Far beyond a table's 22 000 lines of 120 bytes.
constexpr uint64_t kLargestTable = uint64_t{64} << 20;

const std::string& log_form()
{
    static const std::string form = tovanhost::c_library_log_form();
    return form;
}

// Both callbacks on (a, b) under the setting in force.
void record_both(const comparison::ModuleUnderTest& module, double a, double b, CallAnswer answers[2])
{
    answers[0] = hostkit::record_call(module.logbeta(), a, b);
    answers[1] = hostkit::record_call(module.beta(), a, b);
}

int write_table(const comparison::ModuleUnderTest& module, const char* path)
{
    FILE* out = fopen(path, "wb");  // the same bytes on every target: LF line ends
    if (out == nullptr) {
        perror(path);
        return 2;
    }
    const std::vector<Pair> pairs = expected_results::table_pairs();
    fprintf(out,
            "# What LOGBETA and BETA answered, written by tests/expected_results (make expected-results).\n"
            "%s%s\n"
            "%s%s\n"
            "# a, b, control setting, then for LOGBETA and for BETA: result bits, status, marks on\n"
            "# args[0] and args[1], x87 flags, SSE flags (IE DE ZE OE UE PE in bits 0 to 5)\n",
            hostkit::kProcessorPrefix, this_processor().c_str(), hostkit::kLogFormPrefix, log_form().c_str());
    for (const Pair& p : pairs)
        for (size_t s = 0; s < comparison::HOST_CONTROL_SETTINGS; ++s) {
            const ControlSetting& setting = comparison::CONTROL_SETTINGS[s];
            CallAnswer answers[2];
            {
                const comparison::ScopedControl control(setting);
                record_both(module, p.a, p.b, answers);
            }
            fprintf(out, "%s\n", hostkit::answer_line_text(bits(p.a), bits(p.b), setting.name, answers).c_str());
        }
    if (fclose(out) != 0) {
        perror(path);
        return 2;
    }
    printf("expected_results: %zu pairs x %zu settings x 2 callbacks written to %s\n", pairs.size(),
           comparison::HOST_CONTROL_SETTINGS, path);
    return 0;
}

std::string difference_text(const CallDifference& d)
{
    const AnswerLine& line = *d.line;
    const CallAnswer& expected = line.answers[d.function];
    char text[400];
    snprintf(text, sizeof text, "%s(%a, %a) under %s: expected %s, got %s (differs in %s)",
             hostkit::kAnswerFunctions[d.function], from_bits(line.a_bits), from_bits(line.b_bits),
             d.setting.c_str(), hostkit::answer_fields_text(expected).c_str(),
             hostkit::answer_fields_text(d.got).c_str(), hostkit::parts_that_differ(expected, d.got).c_str());
    return text;
}

void print_comparisons_made(const AnswerTable& table, const AnswerComparison& comparison)
{
    const std::string here = this_processor();
    if (table.processor == here)
        printf("expected_results: the table was made on this processor (%s): BETA compared bit for bit\n",
               here.c_str());
    else
        printf("expected_results: the table was made on %s, this is %s: BETA compared within 1 ulp (%zu "
               "results 1 ulp away)\n",
               table.processor.c_str(), here.c_str(), comparison.within_ulp(1));
    if (table.log_form == log_form())
        printf("expected_results: the C library's log runs %s, as when the table was made: LOGBETA compared bit "
               "for bit\n",
               log_form().c_str());
    else
        printf("expected_results: the C library's log runs %s here, %s when the table was made: LOGBETA "
               "compared within 1 ulp (%zu results 1 ulp away)\n",
               log_form().c_str(), table.log_form.c_str(), comparison.within_ulp(0));
}

int check_table(const comparison::ModuleUnderTest& module, const char* path)
{
    const hostkit::FileContents text = hostkit::read_small_file(path, kLargestTable);
    if (!text.ok()) {
        fprintf(stderr, "expected_results: %s: %s\n", path, text.error.c_str());
        return 2;
    }
    AnswerTable table;
    try {
        table = hostkit::parse_answer_table(text.bytes);
    } catch (const std::exception& e) {
        fprintf(stderr, "expected_results: %s: %s\n", path, e.what());
        return 2;
    }
    AnswerComparison comparison(hostkit::Tolerance::between(table, this_processor(), log_form()),
                                std::numeric_limits<size_t>::max());
    for (const AnswerLine& line : table.lines) {
        CallAnswer got[2];
        {
            const hostkit::ScopedFpSetting setting(line.setting);
            record_both(module, from_bits(line.a_bits), from_bits(line.b_bits), got);
        }
        comparison.compare(line, got, line.setting_name);
    }
    comparison.finish();
    for (const CallDifference& d : comparison.differences())
        printf("%s\n", difference_text(d).c_str());
    for (const CallDifference& d : comparison.moved_by_log())
        printf("%s (tolerated: this processor's fyl2x or fyl2xp1)\n", difference_text(d).c_str());
    print_comparisons_made(table, comparison);
    printf("expected_results: %zu lines (argument pair and setting) x 2 callbacks = %zu calls of %s, %zu differ\n",
           table.lines.size(), comparison.calls(), module.path().c_str(), comparison.differing());
    return comparison.differing() == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4 || (strcmp(argv[1], "write") != 0 && strcmp(argv[1], "check") != 0)) {
        fprintf(stderr, "usage: expected_results write|check MODULE TABLE\n");
        return 3;
    }
    try {
        const comparison::ModuleUnderTest module(argv[2]);
        return strcmp(argv[1], "write") == 0 ? write_table(module, argv[3]) : check_table(module, argv[3]);
    } catch (const std::exception& e) {
        fprintf(stderr, "expected_results: %s\n", e.what());
        return 2;
    }
}
