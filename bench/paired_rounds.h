// Paired rounds: the operations' latencies and throughputs and the
// module's calls, timed close together, round after round, so that the
// module's time and the floor made of the operations are measured under
// the same conditions of a shared machine.  Each round takes every group
// (a region) in turn, and within a group every item once, one after the
// other; the report divides each item by the floor of the same round and
// group before it takes a median over the rounds.  Each item's figure in a
// round is the fastest of three timings in a row.
#pragma once

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

struct RoundItem {
    std::string name;
    // Performs the item's work `passes` times over and returns the number
    // of calls or operations made.
    int64_t (*run)(int passes, const void* context);
    const void* context;
    int passes;  // as calibrated: 0 to be chosen so that a timing lasts about 20 µs at least
};

struct RoundGroup {
    std::string name;
    std::vector<RoundItem> items;
};

// ns per call or operation, per "group/item", one value per round.
std::map<std::string, std::vector<double>> run_paired_rounds(std::vector<RoundGroup>& groups, int rounds);

// The values as text for the benchmarks' context: numbers with four
// significant digits, separated by spaces.
std::string round_values_text(const std::vector<double>& values);
