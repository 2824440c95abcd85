// compare_modules: two module files, call by call.  A change made for
// speed must not change a result, so before one is kept the module it
// builds is compared with the one before it:
//
//     compare_modules OLD_MODULE NEW_MODULE [PAIRS_PER_REGION]
//
// Both are loaded with the host kit, each under a host context of its
// own, and called through their callbacks, LOGBETA and BETA, on the same
// arguments: every region of the accuracy report (PAIRS_PER_REGION pairs
// each, 100000 unless given), random bit patterns of every class
// (negative, zero, subnormal, infinite, NaN), a grid of special values,
// and the neighbourhoods of the points where the method branches (the
// integers and half-integers, and 15).  Each call's status, result bits,
// argument marks and the flags it raised in the x87 unit and in SSE must
// agree, bit for bit (the calls recorded and compared by the host kit's
// hostkit/answer_comparison.h, as the tables of expected results and
// tovanhost verify compare them, with no tolerance).  The
// whole set runs under the default environment, and every seventh
// argument pair under each other rounding direction and x87 precision (64,
// 53 and 24 bits), since the module computes in whatever its caller set.
//
// Exit status 0 when everything agrees, 1 when something differs (the
// first differences are printed), 2 when a module cannot be loaded.
#include <fenv.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <random>
#include <vector>

#include "comparison/module_answer.h"
#include "hostkit/answer_comparison.h"
#include "hostkit/call_answer.h"
#include "comparison/module_under_test.h"
#include "comparison/regions.h"
#include "host/mcn_abi.h"

namespace {

using hostkit::AnswerComparison;
using hostkit::AnswerLine;
using hostkit::CallAnswer;
using comparison::Pair;

double from_bits(uint64_t u)
{
    double d;
    memcpy(&d, &u, sizeof d);
    return d;
}

uint64_t bits(double x)
{
    uint64_t u;
    memcpy(&u, &x, sizeof u);
    return u;
}

std::vector<Pair> arguments(size_t per_region)
{
    std::vector<Pair> pairs;
    for (const comparison::Region& r : comparison::make_regions(per_region))
        pairs.insert(pairs.end(), r.pairs.begin(), r.pairs.end());
    std::mt19937_64 random(7);
    for (size_t i = 0; i < per_region; ++i)
        pairs.push_back({from_bits(random()), from_bits(random())});
    for (size_t i = 0; i < per_region; ++i)
        pairs.push_back({from_bits(random() >> 1), from_bits(random() >> 1)});
    const double specials[] = {0.0, -0.0, 1.0, 2.0, 0.5, 1.5, 3.0, 14.5, 15.0, nextafter(15.0, 0),
                               nextafter(15.0, 99), 1e-320, 5e-324, 2.2250738585072014e-308,
                               2.2250738585072019e-308, 1e-300, 1e300, 1.7976931348623157e308, 1e308, INFINITY,
                               -INFINITY, NAN, -1.0, 1e-5, 1e5, 3e15, 12895, 1e7 - 9, 11, 0.3, 14.9, 494, 590,
                               1 + 0x1p-52, 1 - 0x1p-53, 2 + 0x1p-51, 2 - 0x1p-52, from_bits(0x7FF4000000000001u),
                               from_bits(0xFFF8000000000123u), 709.78, 1e-3};
    for (double x : specials)
        for (double y : specials)
            pairs.push_back({x, y});
    for (int k = 1; k < 60; ++k)
        for (int d = -40; d <= 40; ++d) {
            const double centre = k / 2.0;
            const double x = centre + d * ldexp(1.0, ilogb(centre) - 52);
            pairs.push_back({x, 15.0 + d * 0x1p-49});
            pairs.push_back({x, x});
        }
    return pairs;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || argc > 4) {
        fprintf(stderr, "usage: compare_modules OLD_MODULE NEW_MODULE [PAIRS_PER_REGION]\n");
        return 3;
    }
    const size_t per_region = argc == 4 ? strtoul(argv[3], nullptr, 10) : 100000;
    std::unique_ptr<comparison::ModuleUnderTest> modules[2];
    try {
        modules[0] = std::make_unique<comparison::ModuleUnderTest>(argv[1]);
        modules[1] = std::make_unique<comparison::ModuleUnderTest>(argv[2]);
    } catch (const std::exception& e) {
        fprintf(stderr, "compare_modules: %s\n", e.what());
        return 2;
    }
    const std::vector<Pair> pairs = arguments(per_region);

    size_t calls = 0, differences = 0;
    for (const comparison::ControlSetting& setting : comparison::CONTROL_SETTINGS) {
        const size_t step = setting.precision_bits == 64 && setting.rounding == FE_TONEAREST ? 1 : 7;
        const comparison::ScopedControl control(setting);
        for (size_t i = 0; i < pairs.size(); i += step) {
            // The old module's answers are the line the new one's are held to,
            // bit for bit: no tolerance between two builds on one processor.
            AnswerLine line{i, bits(pairs[i].a), bits(pairs[i].b), setting.name, {}, {}};
            CallAnswer got[2];
            for (int f = 0; f < 2; ++f) {
                auto callback = [&](int m) { return f ? modules[m]->beta() : modules[m]->logbeta(); };
                line.answers[f] = hostkit::record_call(callback(0), pairs[i].a, pairs[i].b);
                got[f] = hostkit::record_call(callback(1), pairs[i].a, pairs[i].b);
            }
            AnswerComparison comparison(hostkit::Tolerance{}, 2);
            comparison.compare(line, got, setting.name);
            calls += comparison.calls();
            for (const hostkit::CallDifference& d : comparison.differences())
                if (++differences <= 10) {
                    const CallAnswer& was = line.answers[d.function];
                    printf("%s(%a, %a), %s: %s, now %s (differs in %s)\n", hostkit::kAnswerFunctions[d.function],
                           pairs[i].a, pairs[i].b, setting.name, hostkit::answer_fields_text(was).c_str(),
                           hostkit::answer_fields_text(d.got).c_str(), hostkit::parts_that_differ(was, d.got).c_str());
                }
        }
    }
    printf("compare_modules: %zu calls, %zu differ\n", calls, differences);
    return differences == 0 ? 0 : 1;
}
