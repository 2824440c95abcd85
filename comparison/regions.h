// The inputs on which the module and its peers are compared, for accuracy
// (accuracy/) and for speed (bench/) alike: seven regions of argument
// pairs drawn with fixed seeds, and a list of hard named cases.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <random>
#include <string>
#include <vector>

namespace comparison {

struct Pair {
    double a;
    double b;
};

struct Region {
    std::string key;          // short name, as in benchmark names: "small"
    std::string title;        // a heading: "both below 15"
    std::string description;  // how the pairs are drawn
    std::vector<Pair> pairs;
};

// Pairs per region in the accuracy report and the benchmarks alike.
constexpr size_t PAIRS_PER_REGION = 4096;

// The seven regions with `count` pairs each.  The same count gives the same
// pairs, bit for bit, on every machine and compiler: the draws use only the
// raw output of mt19937_64 (which the C++ standard fixes) and single IEEE
// operations.  A larger count extends a smaller one: its first pairs are
// the same.
std::vector<Region> make_regions(size_t count);

struct NamedCase {
    std::string text;  // as a reader would write it: "(1e7 - 9, 11)"
    Pair pair;
};

std::vector<NamedCase> named_cases();

// Raw 64-bit draws turned into doubles without the standard library's
// distributions, whose results the standard does not fix.
class Draws {
public:
    explicit Draws(uint64_t seed);

    // Uniform on [lo, hi).
    double uniform(double lo, double hi);

    // Log-uniform on [lo, hi): the binade uniform among those the range
    // touches, the significand uniform within it; a draw outside the range
    // (in a partial binade at an end) is drawn again.  lo, hi positive
    // normal doubles.
    double log_uniform(double lo, double hi);

    bool coin();

    // An integer uniform on [0, n).
    uint64_t below(uint64_t n);

private:
    std::mt19937_64 rng_;
};

}  // namespace comparison
