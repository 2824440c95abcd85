#include "tests/expected_results/table_pairs.h"

#include <math.h>
#include <stdint.h>
#include <string.h>

namespace expected_results {

namespace {

using comparison::Pair;

constexpr size_t PAIRS_PER_REGION = 200;

double from_bits(uint64_t u)
{
    double x;
    memcpy(&x, &u, sizeof x);
    return x;
}

// Zero of both signs, negatives, NaNs (quiet, signalling, with payloads),
// subnormals, the edge of the log-gamma domain, both sides of 1, 2 and
// 15, half-integers, huge values and infinity.
const double EDGE_VALUES[] = {
    0.0, -0.0, -1.0, -INFINITY, NAN, from_bits(0x7FF4000000000001u), from_bits(0xFFFFD10000000000u),
    5e-324, 1e-310, 2.2250738585072014e-308, 2.225073858507202e-308, 2.2250738585072024e-308, 1e-300, 1e-5,
    0.5, 1 - 0x1p-53, 1.0, 1 + 0x1p-52, 1.5, 2 - 0x1p-52, 2.0, 2 + 0x1p-51, 14.5, 14.999999999999998, 15.0,
    15.000000000000002, 171.5, 1e5, 1e300, 1e308, 1.7976931348623157e308, INFINITY,
};

// BETA at the top of the double range: with b = 1, ln B(a, 1) is -ln a,
// and these subnormal a give exactly BETA_LOG_LIMIT, the double below it
// and the double above it (found by bisection; callbacks_test finds them
// afresh).  At the limit itself BETA is refused.
const Pair LIMIT_PAIRS[] = {
    {0x0.400000000005bp-1022, 1.0},
    {0x0.3ffffffffffdbp-1022, 1.0},
    {0x0.3ffffffffff5bp-1022, 1.0},
};

// BETA of these pairs comes out one ulp apart when exp_asm's integer part
// is rounded to nearest instead of toward -inf (found by comparing both
// forms of the module under every setting; the comment names the setting
// under which the forms differ).
const Pair FLOOR_PAIRS[] = {
    {0x1.81e6c221f1b13p-1, 0x1.153f60b0104c3p+1},   // nearest/64
    {0x1.2ec366bec3d7dp-9, 0x1.9e4aa7626b951p+1},   // nearest/64
    {0x1.7acbd31e671ep+3, 0x1.2156c24ec202bp-2},    // nearest/64
    {0x1.0381ef42d75acp-9, 0x1.243667e6f4bfdp-3},   // nearest/64
    {0x1.20a403fe01f9ap+0, 0x1.07cee0910ed5bp+0},   // nearest/53
    {0x1.726383b407d94p-1, 0x1.d2539c8fe7ee1p+0},   // nearest/53
    {0x1.8835d3520afccp+0, 0x1.82b37964d8febp-1},   // nearest/53
    {0x1.77d88700b64c7p+1, 0x1.22ca13d421d54p-1},   // nearest/53, zero/53
    {0x1.84c817177a877p+2, 0x1.3f30ac42337ccp+2},   // zero/64
    {0x1.1e8931c66363p+2, 0x1.c0632be861cd3p+3},    // zero/64
    {0x1.82666c987f328p+3, 0x1.0ffdd34321c33p+3},   // zero/64
    {0x1.ffffffff94a4ap-1, 0x1.0000000000068p+0},   // up/64
    {0x1.bfa40dbcd8737p+523, 0x1.33147799d3f05p-664},  // up/64
    {0x1.9d79644a3462ap-2, 0x1.cadcdd741bca2p+3},   // zero/53
    {0x1.7697f5b858de5p+2, 0x1.d6e3c0cf820b5p-2},   // zero/53
    {0x1.c74e4a13420a1p-1, 0x1.e8f36fb38104cp-1},   // up/53
    {0x1.d0eaeeb917a56p+2, 0x1.8de69e3617629p-2},   // up/53
};

}  // namespace

std::vector<Pair> table_pairs()
{
    std::vector<Pair> pairs;
    for (const comparison::Region& r : comparison::make_regions(PAIRS_PER_REGION))
        pairs.insert(pairs.end(), r.pairs.begin(), r.pairs.end());
    for (const comparison::NamedCase& c : comparison::named_cases())
        pairs.push_back(c.pair);
    for (double a : EDGE_VALUES)
        for (double b : EDGE_VALUES)
            pairs.push_back({a, b});
    // k/2 for k = 1 .. 30 and its neighbours two ulps either way, with
    // itself (both log-gamma terms on the same side of the point) and with
    // 15 moved as far (the split between the two branches of log_beta).
    for (int k = 1; k <= 30; ++k)
        for (int d = -2; d <= 2; ++d) {
            const double centre = k / 2.0;
            const double x = centre + d * ldexp(1.0, ilogb(centre) - 52);
            pairs.push_back({x, x});
            pairs.push_back({x, 15.0 + d * 0x1p-49});
        }
    pairs.insert(pairs.end(), std::begin(LIMIT_PAIRS), std::end(LIMIT_PAIRS));
    pairs.insert(pairs.end(), std::begin(FLOOR_PAIRS), std::end(FLOOR_PAIRS));
    return pairs;
}

}  // namespace expected_results
