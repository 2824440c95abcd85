// log_gamma: the out-of-domain answer, exact zeros, the half-integer
// shortcut, the recurrence at integers, and the flags of a NaN.
#include <math.h>

#include <gtest/gtest.h>

#include "log_gamma_double.h"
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

// ln Gamma at the half-integers and at the doubles next to 0.5 that lie
// within eps of it, correctly rounded (MPFR at 300 bits).  These take the
// half-integer shortcut, ln p - ln Gamma(3/2) with p collected by the
// recurrence, whose two roundings leave it within one ulp.
struct Reference {
    double x;
    uint64_t log_gamma_bits;
};

const Reference kHalfIntegers[] = {
    {0.5, 0x3FE250D048E7A1BD},          {2.5, 0x3FD2383E809A67E8},  {3.5, 0x3FF3373018970A36},
    {4.5, 0x4003A140A3A623CB},          {5.5, 0x400FA99A5E94985A},  {6.5, 0x4016A676AB2AA095},
    {7.5, 0x401E233060E41F7F},          {8.5, 0x402319398ED5BE28},  {9.5, 0x402760F04F64BA68},
    {10.5, 0x402BE199A0F64394},         {11.5, 0x40304AC08B1145D1}, {12.5, 0x4032BBFE32D3AA7F},
    {13.5, 0x4035429459D98A56},         {14.5, 0x4037DCDE38E22919}, {0.5 + 0x1p-53, 0x3FE250D048E7A1BB},
    {0.5 - 0x1p-54, 0x3FE250D048E7A1BE}, {0.5 - 0x1p-53, 0x3FE250D048E7A1BF},
};

TEST(LogGamma, HalfIntegersAreWithinOneUlp)
{
    // At 3/2 itself p = 1 and ln p = 0: the constant alone, exactly.
    EXPECT_BITS_EQ(-0.12078223763524522, log_gamma(1.5));
    for (const Reference& r : kHalfIntegers) {
        const double exact = from_bits(r.log_gamma_bits);
        const double got = log_gamma(r.x);
        EXPECT_LE(fabs(got - exact), next_up(exact) - exact) << hex_bits(r.x) << ": " << hex_bits(got);
    }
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
