// log_gamma: the out-of-domain answer, exact zeros, the half-integer
// shortcut, the recurrence at integers, and the flags of a NaN.
#include <math.h>

#include <gtest/gtest.h>

#include "numerics/constants.h"
#include "numerics/numerics.h"
#include "support/bits.h"
#include "support/flags.h"

namespace {

TEST(LogGamma, OutOfDomainIsMinus99)
{
    const double smallest_normal = 2.2250738585072014e-308;
    const double cases[] = {0.0,  -0.0, -1.0, -HUGE_VAL, 5e-324, 1e-310, next_down(smallest_normal),
                            smallest_normal, LOG_GAMMA_MIN_ARG};
    for (double x : cases)
        EXPECT_BITS_EQ(-99.0, log_gamma(x)) << " for " << hex_bits(x);
}

TEST(LogGamma, NanIsMinus99AndRaisesInvalid)
{
    for (uint64_t nan_bits : {0x7FF8000000000000ull, 0xFFFFD10000000000ull, 0x7FF0000000000001ull}) {
        double r = 0;
        const int raised = flags_raised_by([&] { r = log_gamma(from_bits(nan_bits)); });
        EXPECT_BITS_EQ(-99.0, r);
        EXPECT_TRUE(raised & FE_INVALID) << flag_names(raised);
    }
}

TEST(LogGamma, FirstArgumentInDomainIsCloseTo708)
{
    const double r = log_gamma(next_up(LOG_GAMMA_MIN_ARG));
    EXPECT_NEAR(708.3964185322641, r, 1e-12);
}

TEST(LogGamma, ExactZerosAtOneAndTwo)
{
    for (double x : {1.0, 2.0, next_down(1.0)})
        EXPECT_BITS_EQ(0.0, log_gamma(x)) << " for " << hex_bits(x);
}

TEST(LogGamma, NeighboursOfOneAndTwoAreTinyButNotZero)
{
    for (double x : {next_up(1.0), next_down(2.0), next_up(2.0)}) {
        const double r = log_gamma(x);
        EXPECT_NE(0.0, r) << hex_bits(x);
        EXPECT_LT(fabs(r), 1e-15) << hex_bits(x);
    }
}

TEST(LogGamma, HalfIntegerShortcut)
{
    EXPECT_BITS_EQ(-0.12078223763524522, log_gamma(1.5));

    // ln Gamma(x) = ln p - ln(sqrt(pi)/2) with p collected by the recurrence.
    auto shortcut = [](extended p) {
        return static_cast<double>(static_cast<extended>(safe_log(static_cast<double>(p))) -
                                   LOG_GAMMA_HALF_OFFSET);
    };
    EXPECT_BITS_EQ(shortcut(2), log_gamma(0.5));

    extended p = 1;
    for (extended f = 13.5; f > 1; f -= 1)
        p *= f;
    EXPECT_BITS_EQ(shortcut(p), log_gamma(14.5));

    // Around 0.5 the doubles are closer than eps: these take it too, with p = 1/x.
    for (double x : {0.5 + 0x1p-53, 0.5 - 0x1p-54, 0.5 - 0x1p-53})
        EXPECT_BITS_EQ(shortcut(1 / static_cast<extended>(x)), log_gamma(x)) << hex_bits(x);
}

TEST(LogGamma, IntegersAreLogFactorials)
{
    double factorial = 1;
    for (int x = 3; x <= 14; ++x) {
        factorial *= x - 1;
        EXPECT_BITS_EQ(safe_log(factorial), log_gamma(x)) << " for x = " << x;
    }
}

TEST(LogGamma, PositiveInfinityIsInfinityWithoutInvalid)
{
    double r = 0;
    const int raised = flags_raised_by([&] { r = log_gamma(HUGE_VAL); });
    EXPECT_BITS_EQ(HUGE_VAL, r);
    EXPECT_FALSE(raised & FE_INVALID) << flag_names(raised);
}

TEST(LogGamma, BeyondTheDoubleRangeOverflowsOnRounding)
{
    double r = 0;
    const int raised = flags_raised_by([&] { r = log_gamma(1e307); });
    EXPECT_BITS_EQ(HUGE_VAL, r);
    EXPECT_TRUE(raised & FE_OVERFLOW) << flag_names(raised);
}

}  // namespace
