// The argument pairs of the table of expected results.
#pragma once

#include <vector>

#include "comparison/regions.h"

namespace expected_results {

// The first pairs of every input region of the accuracy report, its named
// hard cases, a grid of edge cases, the neighbourhoods of the points where
// the method branches, and pairs that single out two easily broken
// details (exp_asm's floor, BETA's limit).  Fixed: the same on every run.
std::vector<comparison::Pair> table_pairs();

}  // namespace expected_results
