#include "comparison/regions.h"

#include <math.h>

namespace comparison {

Draws::Draws(uint64_t seed) : rng_(seed) {}

double Draws::uniform(double lo, double hi)
{
    for (;;) {
        const double u = static_cast<double>(rng_() >> 11) * 0x1p-53;
        const double x = lo + (hi - lo) * u;
        if (x < hi)
            return x;
    }
}

double Draws::log_uniform(double lo, double hi)
{
    const int first = ilogb(lo);
    const uint64_t binades = static_cast<uint64_t>(ilogb(hi) - first + 1);
    for (;;) {
        const int e = first + static_cast<int>(below(binades));
        const double significand = 1 + static_cast<double>(rng_() >> 12) * 0x1p-52;
        const double x = ldexp(significand, e);
        if (x >= lo && x < hi)
            return x;
    }
}

bool Draws::coin()
{
    return (rng_() >> 63) != 0;
}

uint64_t Draws::below(uint64_t n)
{
    // The bias of a plain remainder is below n / 2^53, far below anything
    // these samples resolve.
    return (rng_() >> 11) % n;
}

namespace {

// Below 15 the module sums three log-gamma values; from 15 on it uses
// Stirling's form for the larger argument.  Ranges written "below 15" end
// at the double below 15.
constexpr double SPLIT = 15;

Pair in_random_order(Draws& d, double x, double y)
{
    return d.coin() ? Pair{x, y} : Pair{y, x};
}

// A near-integer or near-half-integer below 15: k/2 for k = 1 .. 29, moved
// by m units in its last place, m log-uniform from 1 to 2^30 (about 1e-7
// relative), in either direction; a quarter of the draws are exact.
double near_integer(Draws& d)
{
    const double centre = static_cast<double>(1 + d.below(29)) / 2;
    if (d.below(4) == 0)
        return centre;
    const double m = floor(d.log_uniform(1, 0x1p30));
    const double step = ldexp(m, ilogb(centre) - 52);
    return d.coin() ? centre + step : centre - step;
}

template <class Draw>
std::vector<Pair> draw_pairs(uint64_t seed, size_t count, Draw draw)
{
    Draws d(seed);
    std::vector<Pair> pairs;
    pairs.reserve(count);
    for (size_t i = 0; i < count; ++i)
        pairs.push_back(draw(d));
    return pairs;
}

}  // namespace

std::vector<Region> make_regions(size_t count)
{
    std::vector<Region> regions;
    regions.push_back({"small", "both below 15",
                       "a and b log-uniform on [1e-3, 15)",
                       draw_pairs(1001, count, [](Draws& d) {
                           return Pair{d.log_uniform(1e-3, SPLIT), d.log_uniform(1e-3, SPLIT)};
                       })});
    regions.push_back({"crossing", "both in [0.5, 15), where ln B crosses zero",
                       "a and b uniform on [0.5, 15)",
                       draw_pairs(1002, count, [](Draws& d) {
                           return Pair{d.uniform(0.5, SPLIT), d.uniform(0.5, SPLIT)};
                       })});
    regions.push_back({"disparate", "one below 15, the other from 15 to 1e15",
                       "one log-uniform on [1e-3, 15), the other log-uniform on [15, 1e15), in random order",
                       draw_pairs(1003, count, [](Draws& d) {
                           const double p = d.log_uniform(1e-3, SPLIT);
                           const double q = d.log_uniform(SPLIT, 1e15);
                           return in_random_order(d, p, q);
                       })});
    regions.push_back({"large", "both from 15 to 1e300",
                       "a and b log-uniform on [15, 1e300)",
                       draw_pairs(1004, count, [](Draws& d) {
                           return Pair{d.log_uniform(SPLIT, 1e300), d.log_uniform(SPLIT, 1e300)};
                       })});
    regions.push_back({"tiny", "one from 1e-300 to 1e-3, the other up to 1e6",
                       "one log-uniform on [1e-300, 1e-3), the other log-uniform on [1e-3, 1e6), in random order",
                       draw_pairs(1005, count, [](Draws& d) {
                           const double p = d.log_uniform(1e-300, 1e-3);
                           const double q = d.log_uniform(1e-3, 1e6);
                           return in_random_order(d, p, q);
                       })});
    regions.push_back({"near_integer", "near-integers and half-integers below 15",
                       "each of a and b is k/2 (k = 1 .. 29) moved by m ulps, m log-uniform on [1, 2^30], "
                       "either way; a quarter of each are k/2 exactly",
                       draw_pairs(1006, count, [](Draws& d) { return Pair{near_integer(d), near_integer(d)}; })});
    regions.push_back({"nearly_equal", "large and nearly equal",
                       "a log-uniform on [15, 1e300), b = a (1 + d) rounded, d log-uniform on [2^-52, 2^-10) "
                       "with a random sign; one in eight with b = a",
                       draw_pairs(1007, count, [](Draws& d) {
                           const double a = d.log_uniform(SPLIT, 1e300);
                           if (d.below(8) == 0)
                               return Pair{a, a};
                           const double delta = d.log_uniform(0x1p-52, 0x1p-10);
                           const double b = a * (d.coin() ? 1 + delta : 1 - delta);
                           return Pair{a, b};
                       })});
    return regions;
}

std::vector<NamedCase> named_cases()
{
    return {
        {"(1e-5, 1e5)", {1e-5, 1e5}},
        {"(3, 1e300)", {3, 1e300}},
        {"(1e20, 3)", {1e20, 3}},
        {"(3e15, 12895)", {3e15, 12895}},
        {"(1e7 - 9, 11)", {1e7 - 9, 11}},
        {"(0.3, 14.9)", {0.3, 14.9}},
        {"(0.3, 15)", {0.3, 15}},
        {"(1e308, 1e308)", {1e308, 1e308}},
        {"(494, 590)", {494, 590}},
        {"(1e-300, 1e-300)", {1e-300, 1e-300}},
        {"(1e-320, 1)", {1e-320, 1}},
        {"(0.5, 0.5)", {0.5, 0.5}},
        {"(1, 1)", {1, 1}},
        {"(2, 3)", {2, 3}},
        {"(1e-3, 1e15)", {1e-3, 1e15}},
        {"(14.5, 0.5)", {14.5, 0.5}},
        // a + b is not a double and ln B is small beside ln Gamma(a + b):
        // the direct sum's rounding of a + b shows in ulps of ln B.  And
        // (0.97, 1.0296), whose sum is exact: log_gamma below 1.
        {"(1, 1.00025)", {1, 1.00025}},
        {"(0.98, 1.0204081632653061)", {0.98, 1.0204081632653061}},
        {"(1, 1.01)", {1, 1.01}},
        {"(0.97, 1.0296)", {0.97, 1.0296}},
    };
}

}  // namespace comparison
