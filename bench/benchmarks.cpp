// benchmarks: the time per call of the module's LOGBETA and BETA, called
// through their callbacks exactly as a host calls them, of log_beta called
// directly, and, in the same run, of the peers a user would pick instead
// and of glibc's log() alone (one logarithm per call: the floor, since the
// method needs about three).  Every benchmark walks the same pairs as the
// accuracy report (comparison/regions.h), one region at a time; one
// iteration is one pass over a region's pairs, so the time per call is the
// iteration time over the pair count.  Calls are independent of each
// other: the figures are throughput, as a host evaluating a column sees.
//
// Two more time the parts that bound the module: the three log-gamma
// values the direct sum adds up (in the regions with both arguments below
// 15, where that is the method), and exp_asm alone on each region's ln B
// values.
//
// The same module is also timed with the Windows DLL's log in place of
// glibc's (bench/dll_log.S, linked into a module of the benchmarks' own,
// which bench/check_dll_log_module.py holds to the DLL's bits): the speed
// on the real target, where log is the x87 unit's fyl2x.
//
// The floor: before the benchmarks, paired rounds (bench/paired_rounds.h)
// time the latency and the reciprocal throughput of each x87 operation
// the method uses (bench/x87_latency.cpp) and, right after them in the
// same round, one pass of each region's pairs through both modules'
// callbacks; with the paths each region's pairs take through the method,
// the report makes each round's floor out of that round's operations and
// divides the module's time of the same round by it.
//
// A last benchmark runs LOGBETA through the callback on 1, 2, 4 and 8
// threads at once over all regions' pairs.  The callbacks keep no state
// (the module's one global, the host record, is only read, and only for a
// refused call), so throughput should grow with the threads up to the
// cores the machine has; every thread checks that its results sum to the
// same bits as a single thread's.
//
// Unless given on the command line, the run uses repetitions with random
// interleaving (each repetition of each benchmark runs at a random point
// of the run, so that a slow spell of the machine does not fall on one
// benchmark alone); bench/performance_report.py takes the medians.
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sched.h>
#include <sys/utsname.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/paired_rounds.h"
#include "bench/x87_latency.h"
#include "comparison/module_under_test.h"
#include "comparison/peers.h"
#include "comparison/regions.h"
#include "numerics/numerics.h"

#if !defined(TOVAN_MODULE_PATH) || !defined(TOVAN_DLL_LOG_MODULE_PATH)
#error "TOVAN_MODULE_PATH and TOVAN_DLL_LOG_MODULE_PATH, the modules the build produces, must come from the build"
#endif

namespace {

using comparison::Pair;

uint64_t bits_of_result(double x)
{
    uint64_t u;
    memcpy(&u, &x, sizeof u);
    return u;
}

void count_calls(benchmark::State& state, size_t pairs)
{
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * pairs));
    // Per thread: the threads benchmark would otherwise sum it.
    state.counters["pairs"] = benchmark::Counter(static_cast<double>(pairs), benchmark::Counter::kAvgThreads);
}

// A host's call: the record's argument slots point at the pair, the
// result slot is the host's, and the callback comes from the handler's
// block.  The record is filled anew for each call, as a host does.
void through_callback(benchmark::State& state, mcn_callback callback, const std::vector<Pair>* pairs)
{
    mcn_call record{};
    double result = 0;
    uint64_t sum = 0;
    for (auto _ : state) {
        for (const Pair& p : *pairs) {
            record.args[0].value = &p.a;
            record.args[1].value = &p.b;
            callback(&record, &result);
            sum += bits_of_result(result);
        }
    }
    benchmark::DoNotOptimize(sum);
    count_calls(state, pairs->size());
}

// A plain function: log_beta linked in, a peer, or glibc's log.
void plain(benchmark::State& state, comparison::Function f, const std::vector<Pair>* pairs)
{
    uint64_t sum = 0;
    for (auto _ : state) {
        for (const Pair& p : *pairs)
            sum += bits_of_result(f(p.a, p.b));
    }
    benchmark::DoNotOptimize(sum);
    count_calls(state, pairs->size());
}

// The DLL's log, as glibc's log is timed: one logarithm per call.
double x87_log(double a, double)
{
    return dll_log(a);
}

// A pass over a region's pairs through one callback, as a round item.
struct CallbackPass {
    mcn_callback callback;
    const std::vector<Pair>* pairs;
};

int64_t callback_passes(int passes, const void* context)
{
    const CallbackPass& c = *static_cast<const CallbackPass*>(context);
    mcn_call record{};
    double result = 0;
    uint64_t sum = 0;
    for (int pass = 0; pass < passes; ++pass)
        for (const Pair& p : *c.pairs) {
            record.args[0].value = &p.a;
            record.args[1].value = &p.b;
            c.callback(&record, &result);
            sum += bits_of_result(result);
        }
    benchmark::DoNotOptimize(sum);
    return static_cast<int64_t>(passes) * static_cast<int64_t>(c.pairs->size());
}

// A pass over a region's pairs through a plain function, as a round item.
struct PlainPass {
    comparison::Function function;
    const std::vector<Pair>* pairs;
};

int64_t plain_passes(int passes, const void* context)
{
    const PlainPass& c = *static_cast<const PlainPass*>(context);
    uint64_t sum = 0;
    for (int pass = 0; pass < passes; ++pass)
        for (const Pair& p : *c.pairs)
            sum += bits_of_result(c.function(p.a, p.b));
    benchmark::DoNotOptimize(sum);
    return static_cast<int64_t>(passes) * static_cast<int64_t>(c.pairs->size());
}

int64_t operation_passes(int passes, const void* context)
{
    return static_cast<const OperationTiming*>(context)->run(passes);
}

// log_beta behind a function pointer of its own: called the way the peers
// are, from a loop that cannot see into it.
double log_beta_direct(double a, double b)
{
    return log_beta(a, b);
}

// The parts that bound the module's time, on the same pairs: the three
// log-gamma values of the direct sum, and the exponential that BETA adds,
// alone on the pair's ln B (computed beforehand and put in `a`), so
// without the wait for ln B that BETA has.
double three_log_gamma(double a, double b)
{
    auto log_gamma = [](double x) { return static_cast<double>(log_gamma_extended(x)); };
    return log_gamma(a) + log_gamma(b) + log_gamma(a + b);
}

double exp_asm_alone(double log_b, double)
{
    return exp_asm(log_b);
}

uint64_t checksum(mcn_callback callback, const std::vector<Pair>& pairs)
{
    uint64_t sum = 0;
    for (const Pair& p : pairs)
        sum += bits_of_result(comparison::call(callback, p.a, p.b).value);
    return sum;
}

// The CPUs the program may run on when it starts; the single-threaded
// benchmarks then run on one of them (see pin_to_fastest_cpu), the
// threads benchmark on all of them again.
cpu_set_t all_cpus;

// On a virtual machine or a shared host the logical CPUs need not be alike:
// one whose core is busy with a neighbour's work runs floating-point code
// at a fraction of the speed of another, and a thread that migrates
// between them gives times from both.  So the single-threaded benchmarks
// all run on one CPU, the fastest of those allowed at a short trial of
// glibc's log (the same CPU for every row, so that the ratios are fair).
int pin_to_fastest_cpu()
{
    if (sched_getaffinity(0, sizeof all_cpus, &all_cpus) != 0)
        return -1;
    int best = -1;
    double best_ns = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &all_cpus))
            continue;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        if (sched_setaffinity(0, sizeof one, &one) != 0)
            continue;
        double fastest = 1e30;
        for (int trial = 0; trial < 5; ++trial) {
            const auto start = std::chrono::steady_clock::now();
            double sum = 0;
            for (int i = 0; i < 20000; ++i)
                sum += comparison::glibc_log(1 + i * 1e-4, 0);
            benchmark::DoNotOptimize(sum);
            fastest = std::min(fastest,
                               std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count());
        }
        if (best < 0 || fastest < best_ns) {
            best = cpu;
            best_ns = fastest;
        }
    }
    cpu_set_t chosen;
    CPU_ZERO(&chosen);
    if (best >= 0)
        CPU_SET(best, &chosen);
    sched_setaffinity(0, sizeof(best >= 0 ? chosen : all_cpus), best >= 0 ? &chosen : &all_cpus);
    return best;
}

// Each thread its own record and result; the pairs are shared, read only.
// The threads start pinned where the main thread is, so each first takes
// every CPU back.
void threads(benchmark::State& state, mcn_callback callback, const std::vector<Pair>* pairs, uint64_t expected)
{
    sched_setaffinity(0, sizeof all_cpus, &all_cpus);
    mcn_call record{};
    double result = 0;
    bool same = true;
    for (auto _ : state) {
        uint64_t sum = 0;
        for (const Pair& p : *pairs) {
            record.args[0].value = &p.a;
            record.args[1].value = &p.b;
            callback(&record, &result);
            sum += bits_of_result(result);
        }
        same = same && sum == expected;
    }
    if (!same)
        state.SkipWithError("a thread's results differ from a single thread's");
    count_calls(state, pairs->size());
}

// The clock the run actually had: a chain of dependent integer additions,
// one cycle each on every x86 core of the last twenty years.  A virtual
// machine or a busy host can run well below the nominal clock, which the
// report should say beside its times.
void clock_chain(benchmark::State& state)
{
    constexpr int ADDS = 1000;
    uint64_t x = 1;
    for (auto _ : state) {
        for (int i = 0; i < ADDS / 10; ++i)
            __asm__ volatile("add %0, %0\n\tadd %0, %0\n\tadd %0, %0\n\tadd %0, %0\n\tadd %0, %0\n\t"
                             "add %0, %0\n\tadd %0, %0\n\tadd %0, %0\n\tadd %0, %0\n\tadd %0, %0"
                             : "+r"(x));
    }
    benchmark::DoNotOptimize(x);
    count_calls(state, ADDS);
}

std::string first_line_with(const char* path, const char* key)
{
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, strlen(key), key) == 0) {
            const size_t colon = line.find(':');
            return colon == std::string::npos ? line : line.substr(line.find_first_not_of(" \t", colon + 1));
        }
    return "unknown";
}

}  // namespace

int main(int argc, char** argv)
{
    // Defaults first, so that the same flags given on the command line,
    // which come later, win.
    std::vector<char*> args = {argv[0]};
    // Many short repetitions rather than a few long ones: on a shared or
    // virtual machine slow spells come and go, and the median of twenty-one
    // spread over the whole run is steadier than that of seven.
    static char repetitions[] = "--benchmark_repetitions=21";
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    static char min_time[] = "--benchmark_min_time=0.02";
    static char aggregates[] = "--benchmark_report_aggregates_only=true";
    args.insert(args.end(), {repetitions, interleave, min_time, aggregates});
    std::string module_path = TOVAN_MODULE_PATH;
    std::string dll_log_module_path = TOVAN_DLL_LOG_MODULE_PATH;
    // Paired rounds: many, since each is short (about ten milliseconds
    // per region) and the report takes the median of each round's ratio.
    int rounds = 101;
    for (int i = 1; i < argc; ++i) {
        if (strncmp(argv[i], "--module=", 9) == 0)
            module_path = argv[i] + 9;
        else if (strncmp(argv[i], "--dll-log-module=", 17) == 0)
            dll_log_module_path = argv[i] + 17;
        else if (strncmp(argv[i], "--rounds=", 9) == 0)
            rounds = atoi(argv[i] + 9);
        else
            args.push_back(argv[i]);
    }
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 3;

    std::unique_ptr<comparison::ModuleUnderTest> module, dll_log_module;
    try {
        module = std::make_unique<comparison::ModuleUnderTest>(module_path);
        dll_log_module = std::make_unique<comparison::ModuleUnderTest>(dll_log_module_path);
    } catch (const std::exception& e) {
        fprintf(stderr, "benchmarks: %s\n", e.what());
        return 2;
    }

    static const std::vector<comparison::Region> regions = comparison::make_regions(comparison::PAIRS_PER_REGION);
    // ln B of each region's pairs, for exp_asm alone; a list, so that the
    // addresses handed to the benchmarks stay put.
    static std::list<std::vector<Pair>> log_b_values;
    for (const comparison::Region& region : regions) {
        const std::vector<Pair>* pairs = &region.pairs;
        auto add = [&](const std::string& name, auto&&... rest) {
            benchmark::RegisterBenchmark((name + "/" + region.key).c_str(), rest..., pairs);
        };
        add("module LOGBETA", through_callback, module->logbeta());
        add("module BETA", through_callback, module->beta());
        add("module LOGBETA x87 log", through_callback, dll_log_module->logbeta());
        add("module BETA x87 log", through_callback, dll_log_module->beta());
        add("log_beta direct", plain, log_beta_direct);
        for (const comparison::Peer& peer : comparison::log_beta_peers())
            add(peer.name, plain, peer.function);
        for (const comparison::Peer& peer : comparison::beta_peers())
            add(peer.name, plain, peer.function);
        add("glibc log", plain, comparison::glibc_log);
        add("x87 log", plain, x87_log);
        // Where the module sums three log-gamma values: both below 15.
        if (region.key == "small" || region.key == "crossing" || region.key == "near_integer")
            add("three log_gamma", plain, three_log_gamma);
        log_b_values.emplace_back();
        for (const Pair& p : region.pairs)
            log_b_values.back().push_back({log_beta(p.a, p.b), 0});
        benchmark::RegisterBenchmark(("exp_asm alone/" + region.key).c_str(), plain, exp_asm_alone,
                                     &log_b_values.back());
    }

    benchmark::RegisterBenchmark("clock/dependent additions", clock_chain);
    for (const comparison::Region& region : regions)
        benchmark::AddCustomContext("chains/" + region.key, chain_shapes(region.pairs));

    static std::vector<Pair> all_pairs;
    for (const comparison::Region& region : regions)
        all_pairs.insert(all_pairs.end(), region.pairs.begin(), region.pairs.end());
    const uint64_t expected = checksum(module->logbeta(), all_pairs);
    benchmark::RegisterBenchmark("module LOGBETA threads/all", threads, module->logbeta(), &all_pairs, expected)
        ->Threads(1)
        ->Threads(2)
        ->Threads(4)
        ->Threads(8)
        ->UseRealTime();

    struct utsname uts;
    if (uname(&uts) == 0)
        benchmark::AddCustomContext("kernel", std::string(uts.sysname) + " " + uts.release + " " + uts.machine);
    benchmark::AddCustomContext("cpu_model", first_line_with("/proc/cpuinfo", "model name"));
    benchmark::AddCustomContext("compiler", "GCC " __VERSION__);
    benchmark::AddCustomContext("module", module->path());
    benchmark::AddCustomContext("peers", comparison::peer_versions());
    benchmark::AddCustomContext("pairs_per_region", std::to_string(comparison::PAIRS_PER_REGION));
    const int cpu = pin_to_fastest_cpu();
    benchmark::AddCustomContext("pinned_cpu", cpu < 0 ? "none" : std::to_string(cpu));

    // The paired rounds, on the pinned CPU, before the benchmarks: their
    // figures go into the context, which is written first.
    std::list<CallbackPass> passes;
    static std::list<std::vector<Pair>> sorted_pairs;
    std::list<PlainPass> plain_passes_of;
    std::vector<RoundGroup> groups;
    for (const comparison::Region& region : regions) {
        RoundGroup group{region.key, {}};
        for (const OperationTiming& timing : operation_timings())
            group.items.push_back({timing.name, operation_passes, &timing, 0});
        const std::pair<const char*, mcn_callback> callbacks[] = {
            {"module LOGBETA", module->logbeta()},
            {"module LOGBETA x87 log", dll_log_module->logbeta()},
            {"module BETA", module->beta()},
            {"module BETA x87 log", dll_log_module->beta()}};
        for (const auto& [name, callback] : callbacks) {
            passes.push_back({callback, &region.pairs});
            group.items.push_back({name, callback_passes, &passes.back(), 1});
        }
        // The same pairs in the order of their chains (then of a and b), so
        // that each branch goes the way it went the call before: what the
        // module loses to branches the processor mispredicts is the
        // difference.
        sorted_pairs.emplace_back(region.pairs);
        std::stable_sort(sorted_pairs.back().begin(), sorted_pairs.back().end(), [](const Pair& x, const Pair& y) {
            const std::string sx = chain_shape(x), sy = chain_shape(y);
            return sx != sy ? sx < sy : x.a != y.a ? x.a < y.a : x.b < y.b;
        });
        for (int i = 0; i < 2; ++i) {
            passes.push_back({callbacks[i].second, &sorted_pairs.back()});
            group.items.push_back({callbacks[i].first + std::string(" sorted"), callback_passes, &passes.back(), 1});
        }
        // log_beta linked in, called through a pointer: the module's
        // LOGBETA less the callback (the call record, the argument checks,
        // the call into the module file).
        plain_passes_of.push_back({log_beta_direct, &region.pairs});
        group.items.push_back({"log_beta direct", plain_passes, &plain_passes_of.back(), 1});
        groups.push_back(group);
    }
    if (rounds > 0) {
        benchmark::AddCustomContext("rounds", std::to_string(rounds));
        for (const auto& [key, values] : run_paired_rounds(groups, rounds))
            benchmark::AddCustomContext("rounds/" + key, round_values_text(values));
    }

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
