#include "bench/x87_latency.h"

#include <math.h>
#include <stdint.h>

#include <map>
#include <random>

#include <benchmark/benchmark.h>

#include "numerics/x87_control_word.h"

namespace {

// Operations per pass of a chain; a pass is one benchmark iteration.
constexpr int CHAIN = 256;

void count_operations(benchmark::State& state)
{
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * CHAIN));
    // Read by bench/performance_report.py, as the pair count of the others.
    state.counters["pairs"] = CHAIN;
}

// One x87 operation repeated on st(0), with st(1) as its other operand:
// each waits for the one before it.
#define X87_CHAIN(name, instruction, start, other)                                             \
    void name(benchmark::State& state)                                                         \
    {                                                                                          \
        long double x = 0;                                                                     \
        for (auto _ : state) {                                                                 \
            long double value = start;                                                         \
            for (int i = 0; i < CHAIN / 8; ++i)                                                \
                __asm__(".rept 8\n\t" instruction "\n\t.endr" : "+t"(value) : "u"(other));     \
            x += value;                                                                        \
        }                                                                                      \
        benchmark::DoNotOptimize(x);                                                           \
        count_operations(state);                                                               \
    }

X87_CHAIN(x87_add, "fadd %%st(1), %%st", 1.0L, 1e-3L)
X87_CHAIN(x87_multiply, "fmul %%st(1), %%st", 1.0L, 0.9999999L)
X87_CHAIN(x87_divide, "fdiv %%st(1), %%st", 1.0L, 1.0000001L)

// Rounding to double: a store from the x87 unit and the load of it.
void x87_round_to_double(benchmark::State& state)
{
    long double x = 0;
    for (auto _ : state) {
        long double value = 1.1L;
        double slot;
        for (int i = 0; i < CHAIN; ++i)
            __asm__("fstpl %1\n\tfldl %1" : "+t"(value), "=m"(slot));
        x += value;
    }
    benchmark::DoNotOptimize(x);
    count_operations(state);
}

// A double from the x87 unit into an SSE register and back, both through
// memory, as a call boundary takes it: half of it is one move.
void x87_sse_round_trip(benchmark::State& state)
{
    long double x = 0;
    for (auto _ : state) {
        long double value = 1.1L;
        double slot, slot2, in_sse;
        for (int i = 0; i < CHAIN; ++i) {
            __asm__("fstpl %1\n\tmovsd %1, %0" : "=x"(in_sse), "=m"(slot) : "t"(value) : "st");
            __asm__("movsd %2, %1\n\tfldl %1" : "=t"(value), "=m"(slot2) : "x"(in_sse));
        }
        x += value;
    }
    benchmark::DoNotOptimize(x);
    count_operations(state);
}

// The chains below give each step an argument of its own, as real data
// does (f2xm1's time depends on its argument), made to depend on the step
// before by adding that step's result times zero: the time of a step less
// that of a multiplication and an addition is the operation's latency.
struct Arguments {
    std::vector<long double> values;
    std::vector<long double> second;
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
        }
    }
    return a;
}

// Rounding to double where the value is far below the double range (the
// store gives +0 and raises underflow): exp_asm's path for such values.
void x87_round_underflowing(benchmark::State& state)
{
    const Arguments& args = arguments_for(2);
    long double x = 0;
    for (auto _ : state) {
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
    count_operations(state);
}

void x87_multiply_add(benchmark::State& state)
{
    const Arguments& args = arguments_for(0);
    long double x = 0;
    for (auto _ : state) {
        long double value = 0;
        for (int i = 0; i < CHAIN; ++i)
            __asm__("fmul %%st(1), %%st\n\tfldt %2\n\tfaddp"
                    : "+t"(value)
                    : "u"(0.0L), "m"(args.values[i])
                    : "st(2)");
        x += value;
    }
    benchmark::DoNotOptimize(x);
    count_operations(state);
}

void x87_f2xm1(benchmark::State& state)
{
    const Arguments& args = arguments_for(0);
    long double x = 0;
    for (auto _ : state) {
        long double value = 0;
        for (int i = 0; i < CHAIN; ++i)
            __asm__("fmul %%st(1), %%st\n\tfldt %2\n\tfaddp\n\tf2xm1"
                    : "+t"(value)
                    : "u"(0.0L), "m"(args.values[i])
                    : "st(2)");
        x += value;
    }
    benchmark::DoNotOptimize(x);
    count_operations(state);
}

void x87_scale(benchmark::State& state)
{
    const Arguments& args = arguments_for(1);
    long double x = 0;
    for (auto _ : state) {
        long double value = 0;
        for (int i = 0; i < CHAIN; ++i)
            __asm__("fmul %%st(1), %%st\n\tfldt %2\n\tfaddp\n\tfldt %3\n\tfxch\n\tfscale\n\tfstp %%st(1)"
                    : "+t"(value)
                    : "u"(0.0L), "m"(args.values[i]), "m"(args.second[i])
                    : "st(2)");
        x += value;
    }
    benchmark::DoNotOptimize(x);
    count_operations(state);
}

// frndint toward -inf between the two loads of the control word, as exp_asm
// takes the integer part.
void x87_floor(benchmark::State& state)
{
    const Arguments& args = arguments_for(1);
    uint16_t caller_cw, floor_cw;
    __asm__("fnstcw %0" : "=m"(caller_cw));
    floor_cw = static_cast<uint16_t>((caller_cw & ~X87_ROUNDING_MASK) | X87_ROUND_DOWN);
    long double x = 0;
    for (auto _ : state) {
        long double value = 0;
        for (int i = 0; i < CHAIN; ++i)
            __asm__("fmul %%st(1), %%st\n\tfldt %2\n\tfaddp\n\tfldcw %3\n\tfrndint\n\tfldcw %4"
                    : "+t"(value)
                    : "u"(0.0L), "m"(args.values[i]), "m"(floor_cw), "m"(caller_cw)
                    : "st(2)");
        x += value;
    }
    benchmark::DoNotOptimize(x);
    count_operations(state);
}

// glibc's log in SSE registers, on arguments in [1, 2) made dependent the
// same way; less an SSE multiplication and addition.
void sse_multiply_add(benchmark::State& state, bool with_log)
{
    const Arguments& args = arguments_for(1);
    std::vector<double> values(args.values.begin(), args.values.end());
    double x = 0;
    for (auto _ : state) {
        double value = 0;
        for (int i = 0; i < CHAIN; ++i) {
            const double argument = values[i] + value * 0.0;
            value = with_log ? log(argument) : argument;
        }
        x += value;
    }
    benchmark::DoNotOptimize(x);
    count_operations(state);
}

}  // namespace

void register_latency_benchmarks()
{
    benchmark::RegisterBenchmark("latency/fadd", x87_add);
    benchmark::RegisterBenchmark("latency/fmul", x87_multiply);
    benchmark::RegisterBenchmark("latency/fdiv", x87_divide);
    benchmark::RegisterBenchmark("latency/round", x87_round_to_double);
    benchmark::RegisterBenchmark("latency/round underflow chain", x87_round_underflowing);
    benchmark::RegisterBenchmark("latency/x87 sse round trip", x87_sse_round_trip);
    benchmark::RegisterBenchmark("latency/x87 multiply-add", x87_multiply_add);
    benchmark::RegisterBenchmark("latency/f2xm1 chain", x87_f2xm1);
    benchmark::RegisterBenchmark("latency/fscale chain", x87_scale);
    benchmark::RegisterBenchmark("latency/floor chain", x87_floor);
    benchmark::RegisterBenchmark("latency/sse multiply-add", sse_multiply_add, false);
    benchmark::RegisterBenchmark("latency/log chain", sse_multiply_add, true);
}
