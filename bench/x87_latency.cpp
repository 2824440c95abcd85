#include "bench/x87_latency.h"

#include <math.h>
#include <stdint.h>

#include <map>
#include <random>

#include <benchmark/benchmark.h>

#include "numerics/x87_control_word.h"

namespace {

// Operations per pass of a latency chain.
constexpr int CHAIN = 256;

// One x87 operation repeated on st(0), with st(1) as its other operand:
// each waits for the one before it.
#define X87_CHAIN(name, instruction, start, other)                                             \
    int64_t name(int passes)                                                                   \
    {                                                                                          \
        long double x = 0;                                                                     \
        for (int pass = 0; pass < passes; ++pass) {                                            \
            long double value = start;                                                         \
            for (int i = 0; i < CHAIN / 8; ++i)                                                \
                __asm__(".rept 8\n\t" instruction "\n\t.endr" : "+t"(value) : "u"(other));     \
            x += value;                                                                        \
        }                                                                                      \
        benchmark::DoNotOptimize(x);                                                           \
        return int64_t{passes} * CHAIN;                                                        \
    }

X87_CHAIN(x87_add, "fadd %%st(1), %%st", 1.0L, 1e-3L)
X87_CHAIN(x87_multiply, "fmul %%st(1), %%st", 1.0L, 0.9999999L)
X87_CHAIN(x87_divide, "fdiv %%st(1), %%st", 1.0L, 1.0000001L)

// The same operation on seven accumulators, st(1) to st(7), with st(0) as
// the other operand: seven independent chains, enough to keep the unit
// issuing where the latency is a few times the issue interval.
constexpr int ACCUMULATORS = 7;
constexpr int ROUNDS_PER_PASS = CHAIN / ACCUMULATORS;

#define X87_INDEPENDENT(name, op, other)                                                        \
    int64_t name(int passes)                                                                    \
    {                                                                                           \
        const long double operand = other;                                                      \
        long double seven[ACCUMULATORS] = {1.0L, 1.1L, 1.2L, 1.3L, 1.4L, 1.5L, 1.6L};           \
        long double out;                                                                        \
        int64_t count = int64_t{passes} * ROUNDS_PER_PASS;                                      \
        __asm__ __volatile__(                                                                   \
            "fldt 0(%[acc])\n\tfldt 16(%[acc])\n\tfldt 32(%[acc])\n\tfldt 48(%[acc])\n\t"       \
            "fldt 64(%[acc])\n\tfldt 80(%[acc])\n\tfldt 96(%[acc])\n\t"                         \
            "fldt %[operand]\n"                                                                 \
            "1:\n\t"                                                                            \
            op " %%st, %%st(1)\n\t" op " %%st, %%st(2)\n\t" op " %%st, %%st(3)\n\t"             \
            op " %%st, %%st(4)\n\t" op " %%st, %%st(5)\n\t" op " %%st, %%st(6)\n\t"             \
            op " %%st, %%st(7)\n\t"                                                             \
            "dec %[count]\n\t"                                                                  \
            "jnz 1b\n\t"                                                                        \
            "fstp %%st(0)\n\tfaddp\n\tfaddp\n\tfaddp\n\tfaddp\n\tfaddp\n\tfaddp\n\t"            \
            "fstpt %[out]"                                                                      \
            : [count] "+r"(count), [out] "=m"(out)                                              \
            : [acc] "r"(seven), [operand] "m"(operand), "m"(seven)                              \
            : "st", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", "st(6)", "st(7)", "cc");       \
        benchmark::DoNotOptimize(out);                                                          \
        return int64_t{passes} * ROUNDS_PER_PASS * ACCUMULATORS;                                \
    }

X87_INDEPENDENT(x87_add_throughput, "fadd", 1e-3L)
X87_INDEPENDENT(x87_multiply_throughput, "fmul", 0.9999999L)
X87_INDEPENDENT(x87_divide_throughput, "fdiv", 1.0000001L)

// Rounding to double: a store from the x87 unit and the load of it.
int64_t x87_round_to_double(int passes)
{
    long double x = 0;
    for (int pass = 0; pass < passes; ++pass) {
        long double value = 1.1L;
        double slot;
        for (int i = 0; i < CHAIN; ++i)
            __asm__("fstpl %1\n\tfldl %1" : "+t"(value), "=m"(slot));
        x += value;
    }
    benchmark::DoNotOptimize(x);
    return int64_t{passes} * CHAIN;
}

// The same, eight at a time into eight slots, each from a copy of st(0):
// independent roundings.  `value` far below the double range gives the
// underflowing store.
int64_t independent_roundings(int passes, long double value)
{
    double slots[8];
    int64_t count = int64_t{passes} * CHAIN / 8;
    __asm__ __volatile__(
        "1:\n\t"
        ".irp offset, 0, 8, 16, 24, 32, 40, 48, 56\n\t"
        "fld %%st(0)\n\t"
        "fstpl \\offset(%[slots])\n\t"
        "fldl \\offset(%[slots])\n\t"
        "fstp %%st(0)\n\t"
        ".endr\n\t"
        "dec %[count]\n\t"
        "jnz 1b"
        : [count] "+r"(count), "=m"(slots)
        : "t"(value), [slots] "r"(slots)
        : "st(1)", "cc");
    return int64_t{passes} * CHAIN / 8 * 8;
}

int64_t x87_round_throughput(int passes)
{
    return independent_roundings(passes, 1.1L);
}

int64_t x87_round_underflow_throughput(int passes)
{
    return independent_roundings(passes, 0x1p-1100L);
}

// A double from the x87 unit into an SSE register and back, both through
// memory, as a call boundary takes it: half of it is one move.
int64_t x87_sse_round_trip(int passes)
{
    long double x = 0;
    for (int pass = 0; pass < passes; ++pass) {
        long double value = 1.1L;
        double slot, slot2, in_sse;
        for (int i = 0; i < CHAIN; ++i) {
            __asm__("fstpl %1\n\tmovsd %1, %0" : "=x"(in_sse), "=m"(slot) : "t"(value) : "st");
            __asm__("movsd %2, %1\n\tfldl %1" : "=t"(value), "=m"(slot2) : "x"(in_sse));
        }
        x += value;
    }
    benchmark::DoNotOptimize(x);
    return int64_t{passes} * CHAIN * 2;
}

// The same round trips, independent of each other: two moves each.
int64_t x87_sse_round_trip_throughput(int passes)
{
    double slots[16];
    int64_t count = int64_t{passes} * CHAIN / 8;
    __asm__ __volatile__(
        "1:\n\t"
        ".irp offset, 0, 8, 16, 24, 32, 40, 48, 56\n\t"
        "fld %%st(0)\n\t"
        "fstpl \\offset(%[slots])\n\t"
        "movsd \\offset(%[slots]), %%xmm0\n\t"
        "movsd %%xmm0, 64+\\offset(%[slots])\n\t"
        "fldl 64+\\offset(%[slots])\n\t"
        "fstp %%st(0)\n\t"
        ".endr\n\t"
        "dec %[count]\n\t"
        "jnz 1b"
        : [count] "+r"(count), "=m"(slots)
        : "t"(1.1L), [slots] "r"(slots)
        : "st(1)", "xmm0", "cc");
    return int64_t{passes} * CHAIN / 8 * 8 * 2;
}

// The chains below give each step an argument of its own, as real data
// does (f2xm1's time depends on its argument), made to depend on the step
// before by adding that step's result times zero: the time of a step less
// that of a multiplication and an addition is the operation's latency.
struct Arguments {
    std::vector<long double> values;
    std::vector<long double> second;
    std::vector<double> doubles;  // the values, for the independent operations
};

const Arguments& arguments_for(int kind)
{
    static std::map<int, Arguments> made;
    Arguments& a = made[kind];
    if (a.values.empty()) {
        std::mt19937_64 random(kind + 1);
        for (int i = 0; i < CHAIN; ++i) {
            const double u = static_cast<double>(random() >> 11) * 0x1p-53;
            // f in [0, 1); g in [1, 2); or far below the double range
            a.values.push_back(kind == 0 ? u : kind == 2 ? ldexpl(1 + u, -1100) : 1 + u);
            // n: a power that keeps g 2^n normal
            a.second.push_back(floor(2000 * u) - 1000);
            a.doubles.push_back(static_cast<double>(a.values.back()));
        }
    }
    return a;
}

// Rounding to double where the value is far below the double range (the
// store gives +0 and raises underflow): exp_asm's path for such values.
int64_t x87_round_underflowing(int passes)
{
    const Arguments& args = arguments_for(2);
    long double x = 0;
    for (int pass = 0; pass < passes; ++pass) {
        long double value = 0;
        double slot;
        for (int i = 0; i < CHAIN; ++i)
            __asm__("fmul %%st(1), %%st\n\tfldt %3\n\tfaddp\n\tfstpl %1\n\tfldl %1"
                    : "+t"(value), "=m"(slot)
                    : "u"(0.0L), "m"(args.values[i])
                    : "st(2)");
        x += value;
    }
    benchmark::DoNotOptimize(x);
    return int64_t{passes} * CHAIN;
}

int64_t x87_multiply_add(int passes)
{
    const Arguments& args = arguments_for(0);
    long double x = 0;
    for (int pass = 0; pass < passes; ++pass) {
        long double value = 0;
        for (int i = 0; i < CHAIN; ++i)
            __asm__("fmul %%st(1), %%st\n\tfldt %2\n\tfaddp"
                    : "+t"(value)
                    : "u"(0.0L), "m"(args.values[i])
                    : "st(2)");
        x += value;
    }
    benchmark::DoNotOptimize(x);
    return int64_t{passes} * CHAIN;
}

int64_t x87_f2xm1(int passes)
{
    const Arguments& args = arguments_for(0);
    long double x = 0;
    for (int pass = 0; pass < passes; ++pass) {
        long double value = 0;
        for (int i = 0; i < CHAIN; ++i)
            __asm__("fmul %%st(1), %%st\n\tfldt %2\n\tfaddp\n\tf2xm1"
                    : "+t"(value)
                    : "u"(0.0L), "m"(args.values[i])
                    : "st(2)");
        x += value;
    }
    benchmark::DoNotOptimize(x);
    return int64_t{passes} * CHAIN;
}

int64_t x87_f2xm1_throughput(int passes)
{
    const Arguments& args = arguments_for(0);
    double out[8];
    for (int pass = 0; pass < passes; ++pass)
        for (int i = 0; i < CHAIN; ++i)
            __asm__ __volatile__("fldl %1\n\tf2xm1\n\tfstpl %0" : "=m"(out[i % 8]) : "m"(args.doubles[i]));
    benchmark::DoNotOptimize(out);
    return int64_t{passes} * CHAIN;
}

int64_t x87_scale(int passes)
{
    const Arguments& args = arguments_for(1);
    long double x = 0;
    for (int pass = 0; pass < passes; ++pass) {
        long double value = 0;
        for (int i = 0; i < CHAIN; ++i)
            __asm__("fmul %%st(1), %%st\n\tfldt %2\n\tfaddp\n\tfldt %3\n\tfxch\n\tfscale\n\tfstp %%st(1)"
                    : "+t"(value)
                    : "u"(0.0L), "m"(args.values[i]), "m"(args.second[i])
                    : "st(2)");
        x += value;
    }
    benchmark::DoNotOptimize(x);
    return int64_t{passes} * CHAIN;
}

int64_t x87_scale_throughput(int passes)
{
    const Arguments& args = arguments_for(1);
    double out[8];
    for (int pass = 0; pass < passes; ++pass)
        for (int i = 0; i < CHAIN; ++i)
            __asm__ __volatile__("fldt %2\n\tfldl %1\n\tfscale\n\tfstp %%st(1)\n\tfstpl %0"
                                 : "=m"(out[i % 8])
                                 : "m"(args.doubles[i]), "m"(args.second[i]));
    benchmark::DoNotOptimize(out);
    return int64_t{passes} * CHAIN;
}

// frndint toward -inf between the two loads of the control word, as exp_asm
// takes the integer part.
struct ControlWords {
    uint16_t caller, floor;
};

ControlWords control_words()
{
    ControlWords cw;
    __asm__("fnstcw %0" : "=m"(cw.caller));
    cw.floor = static_cast<uint16_t>((cw.caller & ~X87_ROUNDING_MASK) | X87_ROUND_DOWN);
    return cw;
}

int64_t x87_floor(int passes)
{
    const Arguments& args = arguments_for(1);
    const ControlWords cw = control_words();
    long double x = 0;
    for (int pass = 0; pass < passes; ++pass) {
        long double value = 0;
        for (int i = 0; i < CHAIN; ++i)
            __asm__("fmul %%st(1), %%st\n\tfldt %2\n\tfaddp\n\tfldcw %3\n\tfrndint\n\tfldcw %4"
                    : "+t"(value)
                    : "u"(0.0L), "m"(args.values[i]), "m"(cw.floor), "m"(cw.caller)
                    : "st(2)");
        x += value;
    }
    benchmark::DoNotOptimize(x);
    return int64_t{passes} * CHAIN;
}

int64_t x87_floor_throughput(int passes)
{
    const Arguments& args = arguments_for(1);
    const ControlWords cw = control_words();
    double out[8];
    for (int pass = 0; pass < passes; ++pass)
        for (int i = 0; i < CHAIN; ++i)
            __asm__ __volatile__("fldl %1\n\tfldcw %2\n\tfrndint\n\tfldcw %3\n\tfstpl %0"
                                 : "=m"(out[i % 8])
                                 : "m"(args.doubles[i]), "m"(cw.floor), "m"(cw.caller));
    benchmark::DoNotOptimize(out);
    return int64_t{passes} * CHAIN;
}

// A logarithm in SSE registers, on arguments in [1, 2) made dependent the
// same way; less an SSE multiplication and addition.  The DLL's log takes
// fyl2xp1 on [1, 1.29] and fyl2x above, so both are in its chain.
template <double (*log_function)(double)>
int64_t log_chain(int passes)
{
    const Arguments& args = arguments_for(1);
    double x = 0;
    for (int pass = 0; pass < passes; ++pass) {
        double value = 0;
        for (int i = 0; i < CHAIN; ++i)
            value = log_function(args.doubles[i] + value * 0.0);
        x += value;
    }
    benchmark::DoNotOptimize(x);
    return int64_t{passes} * CHAIN;
}

double no_log(double x)
{
    return x;
}

// Independent calls on the same arguments: the reciprocal throughput.
template <double (*log_function)(double)>
int64_t log_throughput(int passes)
{
    const Arguments& args = arguments_for(1);
    double out[8];
    for (int pass = 0; pass < passes; ++pass)
        for (int i = 0; i < CHAIN; ++i)
            out[i % 8] = log_function(args.doubles[i]);
    benchmark::DoNotOptimize(out);
    return int64_t{passes} * CHAIN;
}

double glibc_log(double x)
{
    return log(x);
}

// What the DLL's log holds the x87 unit for: its fyl2xp1 (on x - 1, for x
// up to 1.29) or fyl2x, independent of each other, on the chains'
// arguments taken in an order that keeps the choice predictable.  The rest
// of that routine (its classification, its stores and reloads, the call)
// is on the latency chain, not on the unit's issue.
int64_t fyl2x_throughput(int passes)
{
    static const std::vector<long double> operands = [] {
        std::vector<long double> near_one, others;
        for (long double x : arguments_for(1).values)
            (fabsl(x - 1) <= 0.29L ? near_one : others).push_back(fabsl(x - 1) <= 0.29L ? x - 1 : x);
        near_one.insert(near_one.end(), others.begin(), others.end());
        return near_one;
    }();
    static const size_t near_one = [] {
        size_t n = 0;
        for (long double x : arguments_for(1).values)
            n += fabsl(x - 1) <= 0.29L;
        return n;
    }();
    double out[8];
    for (int pass = 0; pass < passes; ++pass)
        for (size_t i = 0; i < operands.size(); ++i) {
            if (i < near_one)
                __asm__ __volatile__("fldln2\n\tfldt %1\n\tfyl2xp1\n\tfstpl %0" : "=m"(out[i % 8]) : "m"(operands[i]));
            else
                __asm__ __volatile__("fldln2\n\tfldt %1\n\tfyl2x\n\tfstpl %0" : "=m"(out[i % 8]) : "m"(operands[i]));
        }
    benchmark::DoNotOptimize(out);
    return int64_t{passes} * static_cast<int64_t>(operands.size());
}

}  // namespace

const std::vector<OperationTiming>& operation_timings()
{
    static const std::vector<OperationTiming> timings = {
        {"latency/fadd", x87_add},
        {"latency/fmul", x87_multiply},
        {"latency/fdiv", x87_divide},
        {"latency/round", x87_round_to_double},
        {"latency/round underflow chain", x87_round_underflowing},
        {"latency/x87 sse round trip", x87_sse_round_trip},
        {"latency/x87 multiply-add", x87_multiply_add},
        {"latency/f2xm1 chain", x87_f2xm1},
        {"latency/fscale chain", x87_scale},
        {"latency/floor chain", x87_floor},
        {"latency/sse multiply-add", log_chain<no_log>},
        {"latency/log chain", log_chain<glibc_log>},
        {"latency/x87 log chain", log_chain<dll_log>},
        {"throughput/fadd", x87_add_throughput},
        {"throughput/fmul", x87_multiply_throughput},
        {"throughput/fdiv", x87_divide_throughput},
        {"throughput/round", x87_round_throughput},
        {"throughput/round underflow", x87_round_underflow_throughput},
        {"throughput/move", x87_sse_round_trip_throughput},
        {"throughput/f2xm1", x87_f2xm1_throughput},
        {"throughput/fscale", x87_scale_throughput},
        {"throughput/floor", x87_floor_throughput},
        {"throughput/log", log_throughput<glibc_log>},
        {"throughput/x87 log", fyl2x_throughput},
        {"throughput/x87 log routine", log_throughput<dll_log>},
    };
    return timings;
}
