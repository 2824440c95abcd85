// target_values: what one build of the module computes, and what that
// build's C library says ln x is, so that the builds for the different
// targets can be compared value by value (tools/compare_targets.py).
//
//   target_values pairs COUNT
//       the pairs of the comparison regions, COUNT per region: a line
//       "# region title" before each region's pairs, then "region a b" per
//       pair, a and b as hexadecimal bit patterns
//   target_values results MODULE 64|53
//       reads "a b" lines (bit patterns) and calls the module's LOGBETA and
//       BETA on each, through its callbacks, with the x87 unit's precision
//       set to 64 or 53 bits around the two calls only; writes
//       "logbeta status beta status", values as bit patterns
//   target_values log
//       reads one bit pattern a line and writes the bit pattern of log(x)
//       as this program's C library computes it, the same log the module
//       of this build calls
//   target_values exp 64|53
//       reads one bit pattern a line and writes the bit pattern of the
//       numerics' exp_asm of it at that x87 precision, as BETA exponentiates
//       its log-beta value on this target (f2xm1 and fscale)
//
// Bit patterns in and out, so that nothing is lost to decimal text; the
// program is built for every target and run under qemu-user or Wine where
// the target is not this machine.
#include <inttypes.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <exception>
#include <memory>
#include <string>

#include "comparison/module_under_test.h"
#include "comparison/regions.h"
#include "numerics/numerics.h"
#include "accuracy/bit_pattern_lines.h"
#include "support/bits.h"
#include "support/fp_env.h"

namespace {

uint16_t precision_bits(const char* text);

[[noreturn]] void usage(const char* why)
{
    fprintf(stderr,
            "target_values: %s\n"
            "usage: target_values pairs COUNT\n"
            "       target_values results MODULE 64|53   < pairs > results\n"
            "       target_values log                    < arguments > logarithms\n"
            "       target_values exp 64|53              < arguments > exponentials\n",
            why);
    exit(2);
}

int pairs(const char* count_text)
{
    char* end;
    const unsigned long count = strtoul(count_text, &end, 10);
    if (*end != 0 || count == 0)
        usage("COUNT must be a positive number");
    for (const comparison::Region& region : comparison::make_regions(count)) {
        printf("# %s %s\n", region.key.c_str(), region.title.c_str());
        for (const comparison::Pair& p : region.pairs)
            printf("%s %016" PRIx64 " %016" PRIx64 "\n", region.key.c_str(), bits(p.a), bits(p.b));
    }
    return ferror(stdout) ? 1 : 0;
}

uint16_t precision_bits(const char* text)
{
    if (const uint16_t bits = bit_pattern_lines::precision_control(text))
        return bits;
    usage("the precision is 64 or 53");
}

int results(const char* module_path, const char* precision_text)
{
    const uint16_t precision = precision_bits(precision_text);

    std::unique_ptr<comparison::ModuleUnderTest> module;
    try {
        module = std::make_unique<comparison::ModuleUnderTest>(module_path);
    } catch (const std::exception& e) {
        fprintf(stderr, "target_values: %s\n", e.what());
        return 2;
    }
    const mcn_callback logbeta = module->logbeta();
    const mcn_callback beta = module->beta();

    double ab[2];
    while (bit_pattern_lines::read("target_values", 2, ab)) {
        comparison::CallResult l, r;
        {
            const fp_env::ScopedPrecision scope(precision);
            l = comparison::call(logbeta, ab[0], ab[1]);
            r = comparison::call(beta, ab[0], ab[1]);
        }
        printf("%016" PRIx64 " %" PRId32 " %016" PRIx64 " %" PRId32 "\n", bits(l.value), l.status, bits(r.value),
               r.status);
    }
    return ferror(stdout) ? 1 : 0;
}

// The argument goes through a volatile so that the compiler cannot know
// it; the result is stored as a double, as the module stores it.
int logarithms()
{
    double value;
    while (bit_pattern_lines::read("target_values", 1, &value)) {
        volatile double x = value;
        volatile double y = log(x);
        printf("%016" PRIx64 "\n", bits(y));
    }
    return ferror(stdout) ? 1 : 0;
}

int exponentials(uint16_t precision)
{
    double x;
    while (bit_pattern_lines::read("target_values", 1, &x)) {
        volatile double y;
        {
            const fp_env::ScopedPrecision scope(precision);
            y = exp_asm(x);
        }
        printf("%016" PRIx64 "\n", bits(y));
    }
    return ferror(stdout) ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "pairs" && argc == 3)
        return pairs(argv[2]);
    if (command == "results" && argc == 4)
        return results(argv[2], argv[3]);
    if (command == "log" && argc == 2)
        return logarithms();
    if (command == "exp" && argc == 3)
        return exponentials(precision_bits(argv[2]));
    usage("wrong command line");
}
