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
// The latency of each x87 operation the method uses is measured in the same
// run (bench/x87_latency.cpp), with the paths each region's pairs take
// through the method; the report adds them up into the method's latency
// floor per region.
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

#include "bench/x87_latency.h"
#include "comparison/module_under_test.h"
#include "comparison/peers.h"
#include "comparison/regions.h"
#include "numerics/numerics.h"

#ifndef TOVAN_MODULE_PATH
#error "TOVAN_MODULE_PATH, the module the build produces, must come from the build"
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
    for (int i = 1; i < argc; ++i) {
        if (strncmp(argv[i], "--module=", 9) == 0)
            module_path = argv[i] + 9;
        else
            args.push_back(argv[i]);
    }
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 3;

    std::unique_ptr<comparison::ModuleUnderTest> module;
    try {
        module = std::make_unique<comparison::ModuleUnderTest>(module_path);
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
        add("log_beta direct", plain, log_beta_direct);
        for (const comparison::Peer& peer : comparison::log_beta_peers())
            add(peer.name, plain, peer.function);
        for (const comparison::Peer& peer : comparison::beta_peers())
            add(peer.name, plain, peer.function);
        add("glibc log", plain, comparison::glibc_log);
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
    register_latency_benchmarks();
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

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
