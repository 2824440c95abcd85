#include "bench/paired_rounds.h"

#include <stdio.h>

#include <algorithm>
#include <chrono>

namespace {

double elapsed_ns(const RoundItem& item, int passes, int64_t* count)
{
    const auto start = std::chrono::steady_clock::now();
    *count = item.run(passes, item.context);
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
}

// Long enough that the clock's own cost and resolution do not show, short
// enough that a round stays within a few milliseconds per group.
constexpr double SHORTEST_TIMING_NS = 20000;
constexpr int TIMINGS_PER_ROUND = 3;

void calibrate(RoundItem& item)
{
    if (item.passes > 0)
        return;
    int64_t count;
    double fastest = 1e30;
    for (int trial = 0; trial < 3; ++trial)
        fastest = std::min(fastest, elapsed_ns(item, 1, &count));
    item.passes = std::max(1, static_cast<int>(SHORTEST_TIMING_NS / std::max(fastest, 1.0)) + 1);
}

}  // namespace

std::map<std::string, std::vector<double>> run_paired_rounds(std::vector<RoundGroup>& groups, int rounds)
{
    for (RoundGroup& group : groups)
        for (RoundItem& item : group.items)
            calibrate(item);
    std::map<std::string, std::vector<double>> per_call;
    for (int round = 0; round < rounds; ++round)
        for (const RoundGroup& group : groups)
            for (const RoundItem& item : group.items) {
                // The fastest of a few timings in a row: an interruption or
                // a neighbour's burst lengthens one of them, not all.
                int64_t count = 1;
                double fastest = 1e300;
                for (int timing = 0; timing < TIMINGS_PER_ROUND; ++timing)
                    fastest = std::min(fastest, elapsed_ns(item, item.passes, &count));
                per_call[group.name + "/" + item.name].push_back(fastest / static_cast<double>(count));
            }
    return per_call;
}

std::string round_values_text(const std::vector<double>& values)
{
    std::string text;
    char number[32];
    for (double v : values) {
        snprintf(number, sizeof number, "%.4g", v);
        text += (text.empty() ? "" : " ") + std::string(number);
    }
    return text;
}
