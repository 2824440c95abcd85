// safe_log, log1p_small, stirling_correction and exp_asm: special values,
// domain edges and the status flags each one must leave behind.
#include <math.h>

#include <gtest/gtest.h>

#include "numerics/numerics.h"
#include "numerics/stirling_correction.h"
#include "support/bits.h"
#include "support/flags.h"
#include "support/fp_env.h"

namespace {

const double kQuietNan = from_bits(0x7FF8000000000000);
const double kNegativeQuietNan = from_bits(0xFFF8000000000123);

TEST(SafeLog, OneIsExactlyPositiveZero)
{
    EXPECT_BITS_EQ(0.0, safe_log(1.0));
}

TEST(SafeLog, PositiveInfinityGivesInfinityAndRaisesNothing)
{
    double r = 0;
    EXPECT_EQ(0, flags_raised_by([&] { r = safe_log(HUGE_VAL); }));
    EXPECT_BITS_EQ(HUGE_VAL, r);
}

TEST(SafeLog, OutOfDomainGivesMissingNanWithOverflowAndInexact)
{
    struct Case {
        double x;
        bool is_nan;
    };
    const Case cases[] = {{0.0, false},       {-0.0, false},   {-1.0, false},
                          {-HUGE_VAL, false}, {kQuietNan, true}, {kNegativeQuietNan, true},
                          {missing_nan, true}};
    for (const Case& c : cases) {
        double r = 0;
        const int raised = flags_raised_by([&] { r = safe_log(c.x); });
        EXPECT_BITS_EQ(missing_nan, r) << " for " << hex_bits(c.x);
        const int expected = FE_OVERFLOW | FE_INEXACT | (c.is_nan ? FE_INVALID : 0);
        EXPECT_EQ(flag_names(expected), flag_names(raised)) << " for " << hex_bits(c.x);
    }
}

TEST(Log1pSmall, ZeroIsExactlyZero)
{
    EXPECT_BITS_EQ(0.0, log1p_small(0.0));
}

TEST(Log1pSmall, TinyArgumentsComeBackUnchanged)
{
    for (double x : {1e-300, -1e-300, 2.5e-200, 1e-20})
        EXPECT_BITS_EQ(x, log1p_small(x));
}

TEST(Log1pSmall, MinusOneGoesThroughSafeLogAndSignalsOverflow)
{
    double r = 0;
    const int raised = flags_raised_by([&] { r = log1p_small(-1.0); });
    EXPECT_BITS_EQ(missing_nan, r);
    EXPECT_TRUE(raised & FE_OVERFLOW) << flag_names(raised);
}

TEST(Log1pSmall, NanComesBackUnchangedWithInvalidOnly)
{
    double r = 0;
    const int raised = flags_raised_by([&] { r = log1p_small(missing_nan); });
    EXPECT_BITS_EQ(missing_nan, r);
    EXPECT_EQ(flag_names(FE_INVALID), flag_names(raised));
}

TEST(Log1pSmall, BothSidesOfTheSeriesLimitAreAccurate)
{
    // 1/32 itself takes the rational form, the next double the logarithm.
    const double at = LOG1P_SERIES_LIMIT;
    const double above = next_up(at);
    EXPECT_NEAR(log1p(at), log1p_small(at), 2e-17);
    EXPECT_NEAR(log1p(above), log1p_small(above), 2e-17);
    EXPECT_NEAR(log1p(-at), log1p_small(-at), 2e-17);
}

TEST(StirlingCorrection, ApproachesOneOverTwelveX)
{
    for (double x : {1e8, 1e12, 1e100, 1e300})
        EXPECT_DOUBLE_EQ(1.0 / (12.0 * x), stirling_correction(x)) << x;
}

TEST(ExpAsm, ZeroIsExactlyOne)
{
    EXPECT_BITS_EQ(1.0, exp_asm(0.0));
}

TEST(ExpAsm, LargestArgumentsStayFinite)
{
    for (double x : {BETA_LOG_LIMIT, next_down(BETA_LOG_LIMIT)}) {
        double r = 0;
        const int raised = flags_raised_by([&] { r = exp_asm(x); });
        EXPECT_TRUE(isfinite(r)) << hex_bits(x);
        EXPECT_GT(r, 1.7976e308) << hex_bits(x);
        EXPECT_FALSE(raised & FE_OVERFLOW) << hex_bits(x);
    }
}

TEST(ExpAsm, AboveTheLimitOverflowsToInfinity)
{
    for (double x : {next_up(BETA_LOG_LIMIT), 710.0, 1e5, 1e308}) {
        double r = 0;
        const int raised = flags_raised_by([&] { r = exp_asm(x); });
        EXPECT_BITS_EQ(HUGE_VAL, r) << x;
        EXPECT_TRUE(raised & FE_OVERFLOW) << x << ": " << flag_names(raised);
    }
}

TEST(ExpAsm, FarBelowZeroUnderflowsToZero)
{
    for (double x : {-1000.0, -1e308}) {
        double r = 1;
        const int raised = flags_raised_by([&] { r = exp_asm(x); });
        EXPECT_BITS_EQ(0.0, r) << x;
        EXPECT_TRUE(raised & FE_UNDERFLOW) << x << ": " << flag_names(raised);
    }
}

TEST(ExpAsm, BelowHalfTheSmallestSubnormalEveryRoundingGivesZeroOrTheSmallest)
{
    // e^x < 2^-1075 for these: +0, or the smallest subnormal when rounding
    // upward, with underflow and inexact, under every precision.  -745.13
    // is just above ln 2^-1075 and rounds to the smallest subnormal.
    struct Case {
        int rounding;
        uint64_t expected;
    };
    const Case cases[] = {{FE_TONEAREST, 0}, {FE_DOWNWARD, 0}, {FE_UPWARD, 1}, {FE_TOWARDZERO, 0}};
    for (uint16_t precision : {X87_PRECISION_64, X87_PRECISION_53, uint16_t{0}})
        for (const Case& c : cases)
            for (double x : {-745.2000000000001, -745.5, -1000.0, -11400.0, -1e300}) {
                const fp_env::Scoped setting(c.rounding, precision);
                double r = 1;
                const int raised = flags_raised_by([&] { r = exp_asm(x); });
                EXPECT_EQ(hex_bits(from_bits(c.expected)), hex_bits(r)) << x << ", rounding " << c.rounding;
                EXPECT_EQ(FE_UNDERFLOW | FE_INEXACT, raised & kAllFlags) << x << ": " << flag_names(raised);
            }
    const fp_env::Scoped nearest(FE_TONEAREST, X87_PRECISION_64);
    EXPECT_BITS_EQ(from_bits(1), exp_asm(-745.13));
}

TEST(ExpAsm, SubnormalResultsAreRoundedOnce)
{
    // e^-740 = 4.1887e-322 = 84.78 * 2^-1074: the nearest subnormal is 85 * 2^-1074.
    EXPECT_BITS_EQ(from_bits(85), exp_asm(-740.0));
}

// e^x by exp_asm's steps, with the integer part of y = x log2(e) taken
// under the rounding field `rounding` of the x87 control word
// (X87_ROUND_DOWN toward -inf, 0 to nearest), the rest of the control
// word the caller's.
double exp_with_integer_part_rounded(double x, uint16_t rounding)
{
    double result;
    uint16_t caller_cw, integer_cw;
    __asm__ __volatile__("fnstcw %[caller_cw]" : [caller_cw] "=m"(caller_cw));
    integer_cw = static_cast<uint16_t>((caller_cw & ~X87_ROUNDING_MASK) | rounding);
    __asm__ __volatile__(
        "fldl2e\n\t"
        "fmulp\n\t"
        "fld %%st(0)\n\t"
        "fldcw %[integer_cw]\n\t"
        "frndint\n\t"
        "fldcw %[caller_cw]\n\t"
        "fxch\n\t"
        "fsub %%st(1), %%st\n\t"
        "f2xm1\n\t"
        "fld1\n\t"
        "faddp\n\t"
        "fscale\n\t"
        "fstp %%st(1)\n\t"
        "fstpl %[result]\n\t"
        "fwait"
        : [result] "=m"(result)
        : "t"(static_cast<long double>(x)), [caller_cw] "m"(caller_cw), [integer_cw] "m"(integer_cw)
        : "st", "st(1)", "st(2)");
    return result;
}

TEST(ExpAsm, IntegerPartIsTheFloorUnderEveryControlSetting)
{
    // Arguments for which the integer part rounded to nearest (f in
    // [-1/2, 1/2) instead of [0, 1)) gives another double than the floor
    // under round-to-nearest and 64-bit precision, found by trying both
    // forms on the arguments of compare_modules; f2xm1's last bits differ
    // between processors, so elsewhere other arguments may tell them apart.
    // Under the other settings the caller's own rounding would be used
    // without the switch, which the floor must not follow either.
    const double arguments[] = {-0x1.5e851d5e23ac4p-2, 0x1.8447cf231f61fp+2, 0x1.e06c0ff08e6ep-2,
                                0x1.8f3ca2cd99056p+2,  -0x1.f02128db96f8p+2, -0x1.9ffd22b14f697p+6,
                                0x1.1ed51e4b1b7bfp+9,  0x1.d2503f689bf5p+8};
    const int roundings[] = {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO};
    for (uint16_t precision : {X87_PRECISION_64, X87_PRECISION_53})
        for (int rounding : roundings) {
            const fp_env::Scoped setting(rounding, precision);
            for (double x : arguments) {
                const double floor_form = exp_with_integer_part_rounded(x, X87_ROUND_DOWN);
                EXPECT_EQ(hex_bits(floor_form), hex_bits(exp_asm(x)))
                    << "x = " << hex_bits(x) << ", rounding " << rounding << ", precision field " << precision
                    << "; with the integer part rounded to nearest: "
                    << hex_bits(exp_with_integer_part_rounded(x, 0));
            }
        }
#if defined(__x86_64__)
    // On x86-64 the x87 unit is the processor's, and the first argument
    // tells the two forms apart on the processors these were found on.
    int told_apart = 0;
    for (double x : arguments)
        told_apart += exp_with_integer_part_rounded(x, X87_ROUND_DOWN) != exp_with_integer_part_rounded(x, 0);
    if (told_apart == 0)
        printf("note: on this processor none of these arguments tells the two forms apart\n");
#endif
}

TEST(ExpAsm, NonFiniteArgumentsRaiseNothing)
{
    struct Case {
        double x;
        double expected;
    };
    const Case cases[] = {{missing_nan, missing_nan},
                          {kQuietNan, kQuietNan},
                          {kNegativeQuietNan, kNegativeQuietNan},
                          {HUGE_VAL, HUGE_VAL},
                          {-HUGE_VAL, 0.0}};
    for (const Case& c : cases) {
        double r = 1;
        EXPECT_EQ(0, flags_raised_by([&] { r = exp_asm(c.x); })) << hex_bits(c.x);
        EXPECT_BITS_EQ(c.expected, r);
    }
}

}  // namespace
