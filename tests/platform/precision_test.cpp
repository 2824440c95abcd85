// The module under the x87 precision a host may have set.  Windows hosts
// often run with the precision control at 53 bits, and a DLL inherits it:
// the extended arithmetic is then rounded to 53 bits (with the extended
// exponent range still there).  LOGBETA may then differ from its 64-bit
// value by about the rounding error of the largest term it sums; BETA adds
// the error of x log2(e) held to 53 bits, about |ln B| * 2^-53 relative.
// Both are measured here against the same build at 64 bits, and the
// caller's setting must come back unchanged.
#include <math.h>
#include <stdio.h>

#include <random>
#include <vector>

#include "support/bits.h"
#include "support/fp_env.h"
#include "tests/module/module_fixture.h"

namespace {

struct Pair {
    double a, b;
};

double log_uniform(std::mt19937_64& rng, double lo, double hi)
{
    std::uniform_real_distribution<double> u(log(lo), log(hi));
    return exp(u(rng));
}

struct Region {
    const char* name;
    double a_lo, a_hi, b_lo, b_hi;
};

const Region kRegions[] = {
    {"both below 15", 1e-3, 15, 1e-3, 15},
    {"small and large", 1e-3, 15, 15, 1e15},
    {"both large", 15, 1e300, 15, 1e300},
    {"tiny and moderate", 1e-300, 1e-3, 1e-3, 1e6},
};

// The size of the largest term the method sums, which bounds what a
// 53-bit significand can keep of the result.
double largest_term(double a, double b)
{
    const double p = fmin(a, b), q = fmax(a, b);
    if (q < 15)
        return fmax(fmax(fabs(lgamma(p)), fabs(lgamma(q))), fmax(fabs(lgamma(p + q)), 1.0));
    return fmax(fmax(fabs(lgamma(p)), p * log(q)), 1.0);
}

double ulp_of(double x)
{
    return ldexp(1.0, ilogb(x) - 52);
}

class Precision : public CallbackTest {
protected:
    double call(mcn_callback f, double a, double b, int32_t* status)
    {
        mcn_call record{};
        record.args[0].value = &a;
        record.args[1].value = &b;
        double result = 0;
        *status = f(&record, &result);
        return result;
    }
};

TEST_F(Precision, FiftyThreeBitsCostsNoMoreThanTheRoundingOfTheLargestTerm)
{
    std::mt19937_64 rng(53);
    for (const Region& r : kRegions) {
        double worst_logbeta = 0, worst_beta = 0, sum_beta = 0;
        int beta_count = 0;
        for (int i = 0; i < 2000; ++i) {
            const double a = log_uniform(rng, r.a_lo, r.a_hi);
            const double b = log_uniform(rng, r.b_lo, r.b_hi);
            int32_t s64, s53, t64, t53;
            double l64, l53, b64, b53;
            {
                fp_env::ScopedPrecision full(X87_PRECISION_64);
                l64 = call(logbeta_, a, b, &s64);
                b64 = call(beta_, a, b, &t64);
            }
            {
                fp_env::ScopedPrecision reduced(X87_PRECISION_53);
                const uint16_t cw = fp_env::x87_control_word();
                l53 = call(logbeta_, a, b, &s53);
                b53 = call(beta_, a, b, &t53);
                ASSERT_EQ(cw, fp_env::x87_control_word());
            }
            ASSERT_EQ(s64, s53);
            // In units of the last place of the largest term.
            const double d = fabs(l53 - l64) / ulp_of(largest_term(a, b));
            worst_logbeta = fmax(worst_logbeta, d);
            EXPECT_LE(d, 8.0) << "LOGBETA(" << a << ", " << b << "): " << l53 << " at 53 bits, " << l64
                              << " at 64";
            if (t64 == 0 && t53 == 0 && b64 != 0 && isfinite(b64) && fabs(b64) >= 2.2250738585072014e-308) {
                // Relative, in ulps of the 64-bit value.
                const double e = fabs(b53 - b64) / ulp_of(b64);
                worst_beta = fmax(worst_beta, e);
                sum_beta += e;
                ++beta_count;
                // The logarithm's error times B, plus |ln B| 2^-53 from exp.
                const double allowed = 8 + 2 * d * ulp_of(largest_term(a, b)) / 0x1p-52 + 2 * fabs(l64);
                EXPECT_LE(e, allowed) << "BETA(" << a << ", " << b << ")";
            }
        }
        printf("53-bit precision, %-18s LOGBETA max %.2f ulp of the largest term; BETA max %.0f ulp, mean %.1f ulp over %d finite values\n",
               r.name, worst_logbeta, worst_beta, beta_count ? sum_beta / beta_count : 0.0, beta_count);
    }
}

TEST_F(Precision, ExactValuesSurviveFiftyThreeBits)
{
    fp_env::ScopedPrecision reduced(X87_PRECISION_53);
    int32_t status;
    EXPECT_EQ(0.0, call(logbeta_, 1, 1, &status));
    EXPECT_EQ(1.0, call(beta_, 1, 1, &status));
    EXPECT_EQ(-2.4849066497880004, call(logbeta_, 2, 3, &status));
    EXPECT_NEAR(3.141592653589793, call(beta_, 0.5, 0.5, &status), 4e-16);
}

}  // namespace
