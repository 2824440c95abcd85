// SSE's denormals-are-zero (DAZ) and flush-to-zero (FTZ) modes, which a
// host may set in MXCSR.  The module decides on them once, conservatively:
// an argument is checked by an SSE comparison, so under DAZ a positive
// subnormal argument is zero to the check, as it is to the host's own SSE
// arithmetic, and is refused and marked like zero; every other call gives
// what it gives without the mode, bit for bit, since everything between
// the check and the result runs on the x87 unit, which neither mode
// touches (a subnormal BETA comes back subnormal under FTZ too).
//
// Checked on the calls of the table of expected results and the pairs at
// the ends of the double range, under every rounding direction and x87
// precision, with DAZ, FTZ and both.
#include <stdint.h>
#include <string.h>

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "comparison/module_answer.h"
#include "hostkit/call_answer.h"
#include "hostkit/fp_flags.h"
#include "hostkit/fp_setting.h"
#include "comparison/module_under_test.h"
#include "tests/expected_results/table_pairs.h"
#include "traps/contract.h"

namespace {

using hostkit::CallAnswer;

constexpr uint32_t MXCSR_DAZ = hostkit::kMxcsrDenormalsAreZero, MXCSR_FTZ = hostkit::kMxcsrFlushToZero;


comparison::ModuleUnderTest& module()
{
    static comparison::ModuleUnderTest* m = new comparison::ModuleUnderTest(TOVANMOD_PATH);
    return *m;
}

// What a call answers under DAZ, from its answer without: a positive
// subnormal argument that the checks reach is refused and marked.
CallAnswer under_daz(const CallAnswer& plain, double a, double b, uint64_t invalid_result_bits)
{
    CallAnswer expected = plain;
    int slot = 0;
    for (double x : {a, b}) {
        if (traps::is_nan_bits(x) || !(x > 0))
            return plain;  // refused before or at this argument in any mode
        if (traps::is_positive_subnormal_bits(x)) {
            expected.status = MCN_RC_INVALID;
            memcpy(&expected.result, &invalid_result_bits, sizeof expected.result);
            expected.marks[0] = expected.marks[1] = 0;  // record_call's slots start clear
            expected.marks[slot] = MCN_ARG_INVALID;
            return expected;
        }
        ++slot;
    }
    return plain;
}

std::string describe(bool beta, double a, double b, const char* setting, uint32_t mode)
{
    char text[200];
    snprintf(text, sizeof text, "%s(%a, %a) under %s%s%s", beta ? "BETA" : "LOGBETA", a, b, setting,
             (mode & MXCSR_DAZ) ? " DAZ" : "", (mode & MXCSR_FTZ) ? " FTZ" : "");
    return text;
}

TEST(DenormalModes, SubnormalArgumentsRefusedUnderDazAndEverythingElseAsWithout)
{
    std::vector<std::pair<double, double>> pairs;
    for (const comparison::Pair& p : expected_results::table_pairs())
        pairs.push_back({p.a, p.b});
    for (const auto& p : traps::extreme_pairs())
        pairs.push_back(p);
    // The invalid_result the host kit's context stores (read from a refusal).
    const CallAnswer refusal = hostkit::record_call(module().logbeta(), -1.0, 2.0);
    ASSERT_EQ(refusal.status, MCN_RC_INVALID);

    size_t calls = 0, refused_under_daz = 0, wrong = 0;
    const uint32_t saved = hostkit::mxcsr();
    for (const comparison::ControlSetting& setting : comparison::CONTROL_SETTINGS) {
        const comparison::ScopedControl control(setting);
        for (const auto& [a, b] : pairs)
            for (bool beta : {false, true}) {
                const mcn_callback callback = beta ? module().beta() : module().logbeta();
                const CallAnswer plain = hostkit::record_call(callback, a, b);
                for (uint32_t mode : {MXCSR_DAZ, MXCSR_FTZ, MXCSR_DAZ | MXCSR_FTZ}) {
                    hostkit::set_mxcsr(hostkit::mxcsr() | mode);
                    const CallAnswer got = hostkit::record_call(callback, a, b);
                    hostkit::set_mxcsr(hostkit::mxcsr() & ~(MXCSR_DAZ | MXCSR_FTZ));
                    const CallAnswer want = (mode & MXCSR_DAZ) ? under_daz(plain, a, b, refusal.bits()) : plain;
                    ++calls;
                    refused_under_daz += want.status != plain.status;
                    const bool same = got.bits() == want.bits() && got.status == want.status &&
                                      got.marks[0] == want.marks[0] && got.marks[1] == want.marks[1];
                    if (!same && ++wrong <= 20)
                        ADD_FAILURE() << describe(beta, a, b, setting.name, mode) << ": got " << std::hex
                                      << got.bits() << " status " << std::dec << got.status << " marks "
                                      << int(got.marks[0]) << "/" << int(got.marks[1]) << ", expected " << std::hex
                                      << want.bits() << " status " << std::dec << want.status << " marks "
                                      << int(want.marks[0]) << "/" << int(want.marks[1]);
                    // Neither mode brings a flag a host may unmask: invalid
                    // only for a NaN argument, never division by zero, and
                    // overflow only where it did without the mode.
                    const unsigned unmaskable = (got.x87_flags | got.sse_flags) & 0x0D;
                    const unsigned before = (plain.x87_flags | plain.sse_flags) & 0x0D;
                    if ((unmaskable & ~before) != 0 && ++wrong <= 20)
                        ADD_FAILURE() << describe(beta, a, b, setting.name, mode) << ": raised flags "
                                      << std::hex << unmaskable << " where without the mode " << before;
                }
            }
    }
    hostkit::set_mxcsr(saved);
    EXPECT_EQ(wrong, 0u);
    EXPECT_GT(refused_under_daz, 0u) << "no subnormal argument among the pairs";
    printf("%zu calls under DAZ and FTZ, %zu of them refusals of a subnormal under DAZ\n", calls,
           refused_under_daz);
}

}  // namespace
