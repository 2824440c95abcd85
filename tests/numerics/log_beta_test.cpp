// log_beta: sentinels, exact values, the answers chosen for infinite,
// NaN and tiny arguments, the top of the double range, and symmetry.
#include <math.h>

#include <random>

#include <gtest/gtest.h>

#include "numerics/numerics.h"
#include "support/bits.h"
#include "support/flags.h"

namespace {

TEST(LogBeta, NonPositiveArgumentsGive99)
{
    const double cases[][2] = {{0, 2}, {2, -0.0}, {-1, 2}, {-HUGE_VAL, 2}, {2, -1e300}, {-3, -3}};
    for (const auto& c : cases)
        EXPECT_BITS_EQ(99.0, log_beta(c[0], c[1])) << " for (" << c[0] << ", " << c[1] << ")";
}

TEST(LogBeta, KnownValues)
{
    EXPECT_BITS_EQ(0.0, log_beta(1, 1));
    EXPECT_BITS_EQ(-2.4849066497880004, log_beta(2, 3));   // ln(1/12)
    EXPECT_BITS_EQ(1.1447298858494002, log_beta(0.5, 0.5));  // ln(pi)
}

TEST(LogBeta, HugeSecondArgumentCancelsWithoutLoss)
{
    // ln B(3, q) = ln 2 - 3 ln q + O(1/q).
    EXPECT_DOUBLE_EQ(-2071.633436514081, log_beta(3, 1e300));
}

TEST(LogBeta, InfiniteArgumentGivesMinusInfinity)
{
    const double cases[][2] = {{HUGE_VAL, 2}, {2, HUGE_VAL}, {HUGE_VAL, HUGE_VAL}, {1e-310, HUGE_VAL}};
    for (const auto& c : cases)
        EXPECT_BITS_EQ(-HUGE_VAL, log_beta(c[0], c[1]));
}

TEST(LogBeta, NanArgumentGivesNan)
{
    const double nan = from_bits(0x7FF8000000000000);
    EXPECT_TRUE(isnan(log_beta(nan, 2)));
    EXPECT_TRUE(isnan(log_beta(2, nan)));
    EXPECT_TRUE(isnan(log_beta(20, nan)));
}

TEST(LogBeta, ArgumentsBelowTheLogGammaDomainUseMinusLogX)
{
    EXPECT_BITS_EQ(from_bits(0x40864E69394D9508), log_beta(1e-310, 2));  // 713.8013788281542
    EXPECT_BITS_EQ(log_beta(1e-310, 2), log_beta(2, 1e-310));
    // Both tiny: ln B(a, b) = ln((a + b) / (a b)).
    EXPECT_NEAR(-log(1e-310) - log(1e-310) + log(2e-310), log_beta(1e-310, 1e-310), 1e-12);
    // Tiny p in the large-argument branch: ln B(p, q) = -ln p - O(p ln q).
    EXPECT_DOUBLE_EQ(-log(5e-320), log_beta(5e-320, 1e10));
}

TEST(LogBeta, TopOfTheDoubleRange)
{
    // ln Gamma(1e308) is beyond DBL_MAX, ln B(1e308, 1e308) is not.
    EXPECT_BITS_EQ(from_bits(0xFFE8AD469D5DBEE8), log_beta(1e308, 1e308));
    // For p = q above about 1.3e308 the value itself is below -DBL_MAX.
    EXPECT_BITS_EQ(-HUGE_VAL, log_beta(1.5e308, 1.5e308));
    EXPECT_BITS_EQ(-HUGE_VAL, log_beta(1.7976931348623157e308, 1.7976931348623157e308));
}

// Overflow follows the computed sum, not ln B itself: within the method's
// error of -DBL_MAX either side may come out.  Here ln B lies 177 ulps of
// DBL_MAX inside the range, the sum 87.5 beyond it (0.52 ulp of its largest
// term, p ln q = 6.9e310): -inf with overflow, as docs/abi.md says.
TEST(LogBeta, OverflowsWhereTheComputedSumLiesBeyondTheRange)
{
    double r = 0;
    const int raised = flags_raised_by([&] { r = log_beta(0x1.ffffffffffd2bp+1023, 0x1.159cbc3695333p+1023); });
    EXPECT_BITS_EQ(-HUGE_VAL, r);
    EXPECT_TRUE(raised & FE_OVERFLOW) << flag_names(raised);
}

TEST(LogBeta, SymmetricBitForBit)
{
    std::mt19937_64 rng(20261214);
    std::uniform_real_distribution<double> log10_range(-310, 308);
    for (int i = 0; i < 20000; ++i) {
        const double a = pow(10.0, log10_range(rng));
        const double b = (i % 4 == 0) ? a : pow(10.0, log10_range(rng) * 0.05);
        ASSERT_EQ(hex_bits(log_beta(a, b)), hex_bits(log_beta(b, a))) << a << ", " << b;
    }
}

}  // namespace
