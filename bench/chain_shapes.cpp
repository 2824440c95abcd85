// The path each pair takes through the method, told from its arguments the
// way the module tells it (the same limits and tests), for the latency
// floor: which branch of log_beta, which way each log-gamma argument goes,
// and whether the exponential underflows outright.
#include <math.h>
#include <stdint.h>
#include <string.h>

#include <map>
#include <string>

#include "bench/x87_latency.h"
#include "numerics/numerics.h"
#include "numerics/stirling_correction.h"

namespace {

// The module's limits, as in numerics/.
constexpr double MIN_ARG = LOG_GAMMA_MIN_ARG;
constexpr double EPS = 0x1.0000000000002p-53;
constexpr double SPLIT = LOG_GAMMA_STIRLING_MIN;
constexpr double SURE_UNDERFLOW = -745.2;

std::string log_gamma_class(double x)
{
    if (!(x > MIN_ARG))
        return "b";
    if (fabsl(static_cast<long double>(x) - 1) < EPS || fabsl(static_cast<long double>(x) - 2) < EPS)
        return "z";
    if (x >= SPLIT)
        return "s";
    const int32_t n = static_cast<int32_t>(x);
    const bool half = fabsl((static_cast<long double>(x) - 0.5L) - n) < EPS;
    if (x < 1)
        return half ? "hl" : "l";
    const int steps = n - 2 + (x > n);
    return (half ? "h" : "k") + std::to_string(steps);
}

}  // namespace

std::string chain_shape(const comparison::Pair& pair)
{
    const double p = fmin(pair.a, pair.b), q = fmax(pair.a, pair.b);
    if (q < SPLIT) {
        const double s = static_cast<double>(static_cast<long double>(p) + q);
        return "D:" + log_gamma_class(p) + "," + log_gamma_class(q) + "," + log_gamma_class(s);
    }
    const double ratio = static_cast<double>(-p / (static_cast<long double>(p) + q));
    return std::string("A:") + (fabs(ratio) > LOG1P_SERIES_LIMIT ? "l" : "r") + "," + log_gamma_class(p);
}

std::string chain_shapes(const std::vector<comparison::Pair>& pairs)
{
    std::map<std::string, int> counts;
    for (const comparison::Pair& pair : pairs) {
        ++counts[chain_shape(pair)];
        ++counts[std::string("E:") + (log_beta(pair.a, pair.b) < SURE_UNDERFLOW ? "u" : "n")];
    }
    std::string text;
    for (const auto& [shape, count] : counts)
        text += (text.empty() ? "" : ";") + shape + "=" + std::to_string(count);
    return text;
}
