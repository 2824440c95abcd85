// What the method's dependency chains are made of, measured on the machine
// that runs the benchmarks: the latency of each x87 operation the module
// uses (and of glibc's log and the moves between SSE and the x87 unit), and
// for each region the shapes of the chains its pairs take through the
// method.  bench/latency_floor.py adds the latencies along each chain: the
// time below which a call cannot go while the method and its rounding
// points stay as they are.
#pragma once

#include <string>
#include <vector>

#include "comparison/regions.h"

// Registers one benchmark per operation, "latency/<operation>", each a
// chain of dependent operations whose time per item is one latency.
void register_latency_benchmarks();

// The chain shapes of LOGBETA and of BETA's exponential over `pairs`, with
// how many pairs take each: "D:k3,l,s=12;A:r,k0=5;E:n=17;...".  D is the
// direct sum with the classes of its three log-gamma arguments, A the
// large-argument branch with the form of ln(1 + x) (r rational, l through
// log) and the class of ln Gamma(p); E is the exponential (n normal, u
// below half the smallest subnormal).  A log-gamma argument's class: b out
// of domain, z exactly 1 or 2, l below 1, kN from 1 to 15 with N recurrence
// steps, hl and hN the half-integers, s 15 or more.
std::string chain_shapes(const std::vector<comparison::Pair>& pairs);
