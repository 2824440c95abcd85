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
// Exit status 0 when every call agrees, 1 when one differs (each
// difference is printed), 2 when the module or the table cannot be read,
// 3 for a wrong command line.
#include <inttypes.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include "comparison/module_answer.h"
#include "comparison/module_under_test.h"
#include "support/bits.h"
#include "tests/expected_results/table_pairs.h"
#include "tovanhost/processor_identity.h"

namespace {

using comparison::Answer;
using comparison::ControlSetting;
using comparison::Pair;

constexpr const char* PROCESSOR_PREFIX = "# processor: ";
constexpr const char* LOG_FORM_PREFIX = "# C library log: ";
constexpr uint8_t UNDERFLOW_FLAG = 0x10;

using tovanhost::this_processor;

const char* log_form()
{
    static const std::string form = tovanhost::c_library_log_form();
    return form.c_str();
}

// The header line after `prefix`, or an empty string.
std::string header_value(const char* line, const char* prefix)
{
    if (strncmp(line, prefix, strlen(prefix)) != 0)
        return std::string();
    std::string value = line + strlen(prefix);
    value.erase(value.find_last_not_of("\r\n") + 1);
    return value;
}

const ControlSetting* setting_named(const char* name)
{
    for (size_t i = 0; i < comparison::HOST_CONTROL_SETTINGS; ++i)
        if (strcmp(comparison::CONTROL_SETTINGS[i].name, name) == 0)
            return &comparison::CONTROL_SETTINGS[i];
    return nullptr;
}

void print_answer(FILE* out, const Answer& a)
{
    fprintf(out, "%016" PRIX64 " %d %02X%02X %02X %02X", a.bits, a.status, a.marks[0], a.marks[1], a.x87_flags,
            a.sse_flags);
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
            PROCESSOR_PREFIX, this_processor().c_str(), LOG_FORM_PREFIX, log_form());
    for (const Pair& p : pairs)
        for (size_t s = 0; s < comparison::HOST_CONTROL_SETTINGS; ++s) {
            const ControlSetting& setting = comparison::CONTROL_SETTINGS[s];
            Answer logbeta, beta;
            {
                const comparison::ScopedControl control(setting);
                logbeta = comparison::answer_of(module.logbeta(), p.a, p.b);
                beta = comparison::answer_of(module.beta(), p.a, p.b);
            }
            fprintf(out, "%016" PRIX64 " %016" PRIX64 " %s ", bits(p.a), bits(p.b), setting.name);
            print_answer(out, logbeta);
            fputc(' ', out);
            print_answer(out, beta);
            fputc('\n', out);
        }
    if (fclose(out) != 0) {
        perror(path);
        return 2;
    }
    printf("expected_results: %zu pairs x %zu settings x 2 callbacks written to %s\n", pairs.size(),
           comparison::HOST_CONTROL_SETTINGS, path);
    return 0;
}

bool read_answer(const char*& text, Answer& a)
{
    unsigned marks, x87, sse;
    int used = 0;
    if (sscanf(text, " %" SCNx64 " %" SCNd32 " %4x %2x %2x%n", &a.bits, &a.status, &marks, &x87, &sse, &used) != 5)
        return false;
    a.marks[0] = static_cast<uint8_t>(marks >> 8);
    a.marks[1] = static_cast<uint8_t>(marks);
    a.x87_flags = static_cast<uint8_t>(x87);
    a.sse_flags = static_cast<uint8_t>(sse);
    text += used;
    return true;
}

// Two finite or infinite results of the same sign one step apart.
bool one_ulp_apart(uint64_t x, uint64_t y)
{
    const bool nan = ((x >> 52) & 0x7FF) == 0x7FF && (x << 12) != 0;
    if (nan || (x >> 63) != (y >> 63))
        return false;
    return x - y == 1 || y - x == 1;
}

// The same answer but for the result, and with it whether it was tiny.
bool same_but_result(const Answer& expected, const Answer& got)
{
    return expected.status == got.status && expected.marks[0] == got.marks[0] &&
           expected.marks[1] == got.marks[1] &&
           (expected.x87_flags | UNDERFLOW_FLAG) == (got.x87_flags | UNDERFLOW_FLAG) &&
           (expected.sse_flags | UNDERFLOW_FLAG) == (got.sse_flags | UNDERFLOW_FLAG);
}

// What a call on another processor may differ in: the last bit of the
// result, and with it whether the result was tiny.
bool near_enough(const Answer& expected, const Answer& got)
{
    if (expected.status != got.status || expected.marks[0] != got.marks[0] || expected.marks[1] != got.marks[1] ||
        !one_ulp_apart(expected.bits, got.bits))
        return false;
    return (expected.x87_flags | UNDERFLOW_FLAG) == (got.x87_flags | UNDERFLOW_FLAG) &&
           (expected.sse_flags | UNDERFLOW_FLAG) == (got.sse_flags | UNDERFLOW_FLAG);
}

std::string what_differs(const Answer& e, const Answer& g)
{
    std::string s;
    auto add = [&](bool differs, const char* what) {
        if (differs)
            s += s.empty() ? what : std::string(", ") + what;
    };
    add(e.bits != g.bits, "result");
    add(e.status != g.status, "status");
    add(e.marks[0] != g.marks[0] || e.marks[1] != g.marks[1], "marks");
    add(e.x87_flags != g.x87_flags, "x87 flags");
    add(e.sse_flags != g.sse_flags, "SSE flags");
    return s;
}

int check_table(const comparison::ModuleUnderTest& module, const char* path)
{
    FILE* in = fopen(path, "r");
    if (in == nullptr) {
        perror(path);
        return 2;
    }
    const std::string here = this_processor();
    std::string made_on, made_with_log;
    size_t lines = 0, calls = 0, differences = 0, tolerated[2] = {0, 0};
    std::vector<std::string> moved_by_log;  // calls another processor's x87 log may move
    char line[512];
    while (fgets(line, sizeof line, in) != nullptr) {
        if (line[0] == '#' || line[0] == '\n') {
            if (made_on.empty())
                made_on = header_value(line, PROCESSOR_PREFIX);
            if (made_with_log.empty())
                made_with_log = header_value(line, LOG_FORM_PREFIX);
            continue;
        }
        uint64_t a_bits, b_bits;
        char setting_name[16];
        int used = 0;
        Answer expected[2];
        const char* rest = line;
        const bool parsed = sscanf(line, "%" SCNx64 " %" SCNx64 " %15s%n", &a_bits, &b_bits, setting_name, &used) == 3;
        rest += used;
        const ControlSetting* setting = parsed ? setting_named(setting_name) : nullptr;
        if (setting == nullptr || !read_answer(rest, expected[0]) || !read_answer(rest, expected[1])) {
            fprintf(stderr, "expected_results: %s: cannot read line %zu: %s", path, lines + 1, line);
            fclose(in);
            return 2;
        }
        ++lines;
        const double a = from_bits(a_bits), b = from_bits(b_bits);
        Answer got[2];
        {
            const comparison::ScopedControl control(*setting);
            got[0] = comparison::answer_of(module.logbeta(), a, b);
            got[1] = comparison::answer_of(module.beta(), a, b);
        }
        // Where log is the x87 unit's, on another processor: a LOGBETA its
        // fyl2x moved, and the BETA that follows it.
        const bool x87_log = made_on != here && made_with_log == log_form() && strncmp(log_form(), "x87 ", 4) == 0;
        bool logbeta_moved = false;
        for (int f = 0; f < 2; ++f) {
            ++calls;
            if (got[f] == expected[f])
                continue;
            const bool within_ulp = f == 1 ? made_on != here : made_with_log != log_form();
            if (within_ulp && near_enough(expected[f], got[f])) {
                ++tolerated[f];
                continue;
            }
            char text[400];
            int length = snprintf(text, sizeof text, "%s(%a, %a) under %s: expected ", f ? "BETA" : "LOGBETA", a, b,
                                  setting->name);
            length += snprintf(text + length, sizeof text - length, "%016" PRIX64 " %d %02X%02X %02X %02X, got ",
                               expected[f].bits, expected[f].status, expected[f].marks[0], expected[f].marks[1],
                               expected[f].x87_flags, expected[f].sse_flags);
            snprintf(text + length, sizeof text - length, "%016" PRIX64 " %d %02X%02X %02X %02X (differs in %s)",
                     got[f].bits, got[f].status, got[f].marks[0], got[f].marks[1], got[f].x87_flags,
                     got[f].sse_flags, what_differs(expected[f], got[f]).c_str());
            if (x87_log && (f == 0 || logbeta_moved) && same_but_result(expected[f], got[f])) {
                logbeta_moved = f == 0;
                moved_by_log.push_back(text);
                continue;
            }
            ++differences;
            printf("%s\n", text);
        }
    }
    fclose(in);
    // Another x87 unit's log moves a call rarely (qemu's and an AMD
    // processor's differ on 53 of four million arguments): more than one
    // call in 500 is not that.
    const bool too_many_moved = moved_by_log.size() > std::max<size_t>(4, calls / 500);
    for (const std::string& text : moved_by_log)
        printf("%s%s\n", text.c_str(), too_many_moved ? "" : " (tolerated: this processor's fyl2x or fyl2xp1)");
    if (too_many_moved)
        differences += moved_by_log.size();
    if (lines == 0) {
        fprintf(stderr, "expected_results: %s holds no results\n", path);
        return 2;
    }
    if (made_on == here)
        printf("expected_results: the table was made on this processor (%s): BETA compared bit for bit\n",
               here.c_str());
    else
        printf("expected_results: the table was made on %s, this is %s: BETA compared within 1 ulp (%zu "
               "results 1 ulp away)\n",
               made_on.c_str(), here.c_str(), tolerated[1]);
    if (made_with_log == log_form())
        printf("expected_results: the C library's log runs %s, as when the table was made: LOGBETA compared bit "
               "for bit\n",
               log_form());
    else
        printf("expected_results: the C library's log runs %s here, %s when the table was made: LOGBETA "
               "compared within 1 ulp (%zu results 1 ulp away)\n",
               log_form(), made_with_log.c_str(), tolerated[0]);
    printf("expected_results: %zu lines (argument pair and setting) x 2 callbacks = %zu calls of %s, %zu differ\n",
           lines, calls, module.path().c_str(), differences);
    return differences == 0 ? 0 : 1;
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
