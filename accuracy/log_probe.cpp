// log_probe: the logarithms inside the module's method, on this machine.
//
// The method's numerics are linked in with every call of log routed
// through log_probe's own function (the linker's --wrap=log), which can
// record the argument and answer with glibc's log or with a value looked up
// in a table.  tools/compare_targets.py uses it to show why the builds for
// different targets differ:
//
//   log_probe args 64|53
//       reads "a b" lines (bit patterns) and writes, for each pair, the
//       arguments the method passes to log while computing ln B(a, b) at
//       that x87 precision (the same arguments as BETA's)
//   log_probe logs
//       reads one argument a line and writes three logarithms of it: glibc's
//       on x86-64 (double arithmetic in SSE registers), the x87 unit's
//       fyl2x / fyl2xp1 as the 32-bit C libraries use them, run natively on
//       this processor, and the correctly rounded value (MPFR)
//   log_probe exp 64|53
//       reads one argument a line and writes exp_asm of it at that x87
//       precision, natively (target_values exp gives another target's)
//   log_probe substitute 64|53 TABLE
//       reads pairs and computes LOGBETA and BETA as the module's callbacks
//       do, but with log answered from TABLE ("argument logarithm" lines,
//       bit patterns): another target's log put into this build's method;
//       writes "logbeta status beta status" as target_values does
#include <inttypes.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <unordered_map>
#include <vector>

#include <mpfr.h>

#include "host/mcn_abi.h"
#include "numerics/numerics.h"
#include "accuracy/bit_pattern_lines.h"
#include "support/bits.h"
#include "support/fp_env.h"

namespace {

std::vector<double>* recorded = nullptr;
const std::unordered_map<uint64_t, uint64_t>* table = nullptr;
size_t missing_from_table = 0;

}  // namespace

extern "C" double __real_log(double);

extern "C" double __wrap_log(double x)
{
    if (recorded)
        recorded->push_back(x);
    if (table) {
        const auto found = table->find(bits(x));
        if (found != table->end())
            return from_bits(found->second);
        ++missing_from_table;
    }
    return __real_log(x);
}

namespace {

[[noreturn]] void usage(const char* why)
{
    fprintf(stderr,
            "log_probe: %s\n"
            "usage: log_probe args 64|53              < pairs > arguments\n"
            "       log_probe logs                    < arguments > glibc x87 exact\n"
            "       log_probe exp 64|53               < arguments > exponentials\n"
            "       log_probe substitute 64|53 TABLE  < pairs > results\n",
            why);
    exit(2);
}

uint16_t precision_bits(const char* text)
{
    if (const uint16_t bits = bit_pattern_lines::precision_control(text))
        return bits;
    usage("the precision is 64 or 53");
}

int arguments(uint16_t precision)
{
    std::vector<double> args;
    double ab[2];
    while (bit_pattern_lines::read("log_probe", 2, ab)) {
        const double a = ab[0], b = ab[1];
        args.clear();
        recorded = &args;
        {
            const fp_env::ScopedPrecision scope(precision);
            (void)log_beta(a, b);
        }
        recorded = nullptr;
        for (size_t i = 0; i < args.size(); ++i)
            printf(i ? " %016" PRIx64 : "%016" PRIx64, bits(args[i]));
        printf("\n");
    }
    return ferror(stdout) ? 1 : 0;
}

// ln x the way the 32-bit C libraries compute it: glibc's i386 log and
// mingw-w64's log both take ln 2 * log2(1 + (x - 1)) with fyl2xp1 where
// |x - 1| <= 0.29 and ln 2 * log2(x) with fyl2x elsewhere, in the extended
// format, and the caller rounds the result to double.  fyl2x and fyl2xp1
// are not subject to the precision control.
double x87_log(double x)
{
    long double ln2;
    __asm__("fldln2" : "=t"(ln2));
    const long double xe = x;
    const long double x_minus_1 = xe - 1;
    long double r;
    if (fabsl(x_minus_1) <= 0.29)
        __asm__("fyl2xp1" : "=t"(r) : "0"(x_minus_1), "u"(ln2) : "st(1)");
    else
        __asm__("fyl2x" : "=t"(r) : "0"(xe), "u"(ln2) : "st(1)");
    volatile double rounded = static_cast<double>(r);
    return rounded;
}

double correctly_rounded_log(double x)
{
    mpfr_t v;
    mpfr_init2(v, 53);
    mpfr_set_d(v, x, MPFR_RNDN);
    mpfr_log(v, v, MPFR_RNDN);
    const double r = mpfr_get_d(v, MPFR_RNDN);
    mpfr_clear(v);
    return r;
}

int logarithms()
{
    double x;
    while (bit_pattern_lines::read("log_probe", 1, &x)) {
        volatile double in = x;
        const double glibc = __real_log(in);
        printf("%016" PRIx64 " %016" PRIx64 " %016" PRIx64 "\n", bits(glibc), bits(x87_log(x)),
               bits(correctly_rounded_log(x)));
    }
    return ferror(stdout) ? 1 : 0;
}

int exponentials(uint16_t precision)
{
    double x;
    while (bit_pattern_lines::read("log_probe", 1, &x)) {
        double y;
        {
            const fp_env::ScopedPrecision scope(precision);
            y = exp_asm(x);
        }
        printf("%016" PRIx64 "\n", bits(y));
    }
    return ferror(stdout) ? 1 : 0;
}

int substitute(uint16_t precision, const char* table_path)
{
    FILE* f = fopen(table_path, "r");
    if (!f) {
        fprintf(stderr, "log_probe: cannot read %s\n", table_path);
        return 1;
    }
    std::unordered_map<uint64_t, uint64_t> logs;
    uint64_t x, y;
    while (fscanf(f, "%" SCNx64 " %" SCNx64, &x, &y) == 2)
        logs[x] = y;
    fclose(f);

    table = &logs;
    double ab[2];
    while (bit_pattern_lines::read("log_probe", 2, ab)) {
        const double a = ab[0], b = ab[1];
        double l, beta;
        int32_t beta_status = 0;
        {
            // As the callbacks: LOGBETA is log_beta's value; BETA refuses a
            // value at or above the limit and exponentiates the others.
            const fp_env::ScopedPrecision scope(precision);
            l = log_beta(a, b);
            if (l >= BETA_LOG_LIMIT) {
                beta = NAN;
                beta_status = MCN_RC_INVALID;
            } else {
                beta = exp_asm(l);
            }
        }
        printf("%016" PRIx64 " 0 %016" PRIx64 " %" PRId32 "\n", bits(l), bits(beta), beta_status);
    }
    table = nullptr;
    if (missing_from_table) {
        fprintf(stderr, "log_probe: %zu arguments of log were not in %s\n", missing_from_table, table_path);
        return 1;
    }
    return ferror(stdout) ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "args" && argc == 3)
        return arguments(precision_bits(argv[2]));
    if (command == "logs" && argc == 2)
        return logarithms();
    if (command == "exp" && argc == 3)
        return exponentials(precision_bits(argv[2]));
    if (command == "substitute" && argc == 4)
        return substitute(precision_bits(argv[2]), argv[3]);
    usage("wrong command line");
}
