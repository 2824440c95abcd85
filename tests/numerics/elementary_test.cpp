// safe_log, log1p_small, stirling_correction and exp_asm: special values,
// domain edges and the status flags each one must leave behind.
#include <math.h>

#include <gtest/gtest.h>

#include "numerics/constants.h"
#include "numerics/numerics.h"
#include "support/bits.h"
#include "support/flags.h"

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

TEST(ExpAsm, SubnormalResultsAreRoundedOnce)
{
    // e^-740 = 4.1887e-322 = 84.78 * 2^-1074: the nearest subnormal is 85 * 2^-1074.
    EXPECT_BITS_EQ(from_bits(85), exp_asm(-740.0));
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
