// What the method's calls are made of, measured on the machine that runs
// the benchmarks: the latency and the reciprocal throughput of each x87
// operation the module uses (and of the two logarithms, glibc's and the
// DLL's, and the moves between SSE and the x87 unit), and for each region
// the shapes of the chains its pairs take through the method.
// bench/latency_floor.py adds the latencies along each chain and the
// reciprocal throughputs over every operation a call issues: the time
// below which a call cannot go while the method and its rounding points
// stay as they are.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "comparison/regions.h"

// One timing: run(passes) performs some operations, passes times over, and
// returns how many it performed.  "latency/<operation>" chains them, each
// waiting for the one before (the time per operation is one latency, or
// for the names ending in "chain" one latency plus the multiply-add that
// makes each step wait, see bench/latency_floor.py); "throughput/<operation>"
// issues them independently (the time per operation is its reciprocal
// throughput).
struct OperationTiming {
    std::string name;
    int64_t (*run)(int passes);
};

const std::vector<OperationTiming>& operation_timings();

// The x87 log of the Windows DLL (bench/dll_log.S).
extern "C" double dll_log(double x);

// The chain shapes of LOGBETA and of BETA's exponential over `pairs`, with
// how many pairs take each: "D:k3,l,s=12;A:r,k0=5;E:n=17;...".  D is the
// direct sum with the classes of its three log-gamma arguments, A the
// large-argument branch with the form of ln(1 + x) (r rational, l through
// log) and the class of ln Gamma(p); E is the exponential (n normal, u
// below half the smallest subnormal).  A log-gamma argument's class: b out
// of domain, z exactly 1 or 2, l below 1, kN from 1 to 15 with N recurrence
// steps, hl and hN the half-integers, s 15 or more.
std::string chain_shapes(const std::vector<comparison::Pair>& pairs);

// The chain shape of LOGBETA on one pair, as above ("D:k3,l,s").
std::string chain_shape(const comparison::Pair& pair);
