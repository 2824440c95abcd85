// The numerics' constants that are mathematical values, derived here with
// MPFR and compared with the stored bits: each is the correctly rounded
// value, or differs from it by what its comment says.  The fitted
// coefficients of log_gamma's rational forms are made from their bit
// patterns where they are written (numerics/log_gamma_rational.h), so
// there is nothing to retype; what is checked of them is what their
// comment claims: p0 is the slope at 1 or 2, and the fit's error against
// ln Gamma over each form's domain is within the bounds stated there.
#include <math.h>
#include <mpfr.h>

#include <functional>

#include <gtest/gtest.h>

#include "numerics/log_gamma_rational.h"
#include "numerics/numerics.h"
#include "numerics/stirling_correction.h"
#include "support/bits.h"

namespace {

constexpr mpfr_prec_t kBits = 256;

// An MPFR number for the length of a scope.
class Big {
public:
    Big() { mpfr_init2(value_, kBits); }
    ~Big() { mpfr_clear(value_); }
    Big(const Big&) = delete;
    Big& operator=(const Big&) = delete;
    mpfr_ptr get() { return value_; }
    double nearest() { return mpfr_get_d(value_, MPFR_RNDN); }

private:
    mpfr_t value_;
};

// The double nearest to whatever `compute` puts into its argument.
double nearest(const std::function<void(mpfr_ptr)>& compute)
{
    Big x;
    compute(x.get());
    return x.nearest();
}

double nearest_rational(long numerator, long denominator)
{
    return nearest([&](mpfr_ptr x) {
        mpfr_set_si(x, numerator, MPFR_RNDN);
        mpfr_div_si(x, x, denominator, MPFR_RNDN);
    });
}

TEST(Constants, StirlingCoefficientsAreTheNearestDoublesToTheirRationals)
{
    // c_k = B_2k / (2k (2k - 1)).
    struct Coefficient {
        double stored;
        long numerator, denominator;
    } const coefficients[] = {
        {STIRLING_C1, 1, 12},    {STIRLING_C2, -1, 360},  {STIRLING_C3, 1, 1260},
        {STIRLING_C4, -1, 1680}, {STIRLING_C5, 1, 1188},  {STIRLING_C6, -691, 360360},
    };
    for (const Coefficient& c : coefficients)
        EXPECT_EQ(hex_bits(nearest_rational(c.numerator, c.denominator)), hex_bits(c.stored))
            << c.numerator << "/" << c.denominator;
}

TEST(Constants, LogarithmsAreCorrectlyRounded)
{
    const double half_log_two_pi = nearest([](mpfr_ptr x) {
        mpfr_const_pi(x, MPFR_RNDN);
        mpfr_mul_2ui(x, x, 1, MPFR_RNDN);
        mpfr_log(x, x, MPFR_RNDN);
        mpfr_div_2ui(x, x, 1, MPFR_RNDN);
    });
    EXPECT_EQ(hex_bits(half_log_two_pi), hex_bits(HALF_LOG_TWO_PI));

    const double minus_log_gamma_three_halves = nearest([](mpfr_ptr x) {
        mpfr_set_d(x, 1.5, MPFR_RNDN);
        mpfr_lngamma(x, x, MPFR_RNDN);
        mpfr_neg(x, x, MPFR_RNDN);
    });
    EXPECT_EQ(hex_bits(minus_log_gamma_three_halves), hex_bits(LOG_GAMMA_HALF_OFFSET));
}

TEST(Constants, BetaLogLimitIsLogOfTheLargestDoubleRoundedDownByAFifthOfAnUlp)
{
    Big log_max;
    mpfr_set_d(log_max.get(), 0x1.fffffffffffffp1023, MPFR_RNDN);
    mpfr_log(log_max.get(), log_max.get(), MPFR_RNDN);
    EXPECT_EQ(hex_bits(log_max.nearest()), hex_bits(BETA_LOG_LIMIT));

    // Below ln(DBL_MAX) by less than half an ulp: the limit's own rounding
    // interval reaches beyond it, the next double's does not (why the BETA
    // callback refuses the limit itself).
    Big gap;
    mpfr_sub_d(gap.get(), log_max.get(), BETA_LOG_LIMIT, MPFR_RNDN);
    const double gap_ulps = gap.nearest() / (next_up(BETA_LOG_LIMIT) - BETA_LOG_LIMIT);
    EXPECT_GT(gap_ulps, 0.2);
    EXPECT_LT(gap_ulps, 0.21);
}

TEST(Constants, RationalFormsStartWithTheSlopesOfLogGammaAtOneAndTwo)
{
    const double minus_euler = nearest([](mpfr_ptr x) {
        mpfr_const_euler(x, MPFR_RNDN);
        mpfr_neg(x, x, MPFR_RNDN);
    });
    EXPECT_EQ(hex_bits(minus_euler), hex_bits(LGAMMA_LOWER_P[0]));
    const double one_minus_euler = nearest([](mpfr_ptr x) {
        mpfr_const_euler(x, MPFR_RNDN);
        mpfr_ui_sub(x, 1, x, MPFR_RNDN);
    });
    EXPECT_EQ(hex_bits(one_minus_euler), hex_bits(LGAMMA_UPPER_P[0]));
    EXPECT_EQ(1.0, LGAMMA_LOWER_Q[0]);
    EXPECT_EQ(1.0, LGAMMA_UPPER_Q[0]);
}

TEST(Constants, LimitsOfTheMethodAreWhereTheirCommentsSay)
{
    EXPECT_EQ(hex_bits(next_up(0x1p-1022)), hex_bits(LOG_GAMMA_MIN_ARG)) << "one step above the smallest normal";
    EXPECT_EQ(hex_bits(0x1p-5), hex_bits(LOG1P_SERIES_LIMIT));
    EXPECT_EQ(hex_bits(15.0), hex_bits(LOG_GAMMA_STIRLING_MIN));
    EXPECT_EQ(hex_bits(1.5), hex_bits(LOG_GAMMA_SPLIT));
    // ln Gamma's minimum over the positive doubles is above -0.1215, so
    // -99 cannot be a value.
    Big minimum;
    mpfr_set_d(minimum.get(), 1.4616321449683623, MPFR_RNDN);
    mpfr_lngamma(minimum.get(), minimum.get(), MPFR_RNDN);
    EXPECT_GT(minimum.nearest(), -0.1215);
    EXPECT_EQ(-99.0, LOG_GAMMA_BAD_ARG);
    EXPECT_EQ(99.0, LOG_BETA_BAD_ARG);
    EXPECT_EQ(hex_bits(from_bits(0xFFFFD10000000000)), hex_bits(missing_nan));
}

// The fit's error against ln Gamma, h P(h)/Q(h) evaluated in the extended
// format as log_gamma evaluates it, on a grid over the form's domain.
struct FitError {
    double absolute;       // largest |error|
    double relative_away;  // largest |error / ln Gamma| for |h| >= 1/64
};

FitError fit_error(const double (&p)[7], const double (&q)[7], double base, double sign)
{
    FitError worst{0, 0};
    Big exact, error;
    const int steps = 20000;
    for (int i = 1; i < steps; ++i) {
        const extended h = sign * 0.5L * i / steps;
        const extended approximation = rational_part(p, q, h);
        mpfr_set_ld(exact.get(), base + h, MPFR_RNDN);
        mpfr_lngamma(exact.get(), exact.get(), MPFR_RNDN);
        mpfr_set_ld(error.get(), approximation, MPFR_RNDN);
        mpfr_sub(error.get(), error.get(), exact.get(), MPFR_RNDN);
        worst.absolute = fmax(worst.absolute, fabs(error.nearest()));
        if (fabsl(h) >= 1.0L / 64) {
            mpfr_div(error.get(), error.get(), exact.get(), MPFR_RNDN);
            worst.relative_away = fmax(worst.relative_away, fabs(error.nearest()));
        }
    }
    return worst;
}

TEST(Constants, RationalFormsAreWithinTheirStatedFitErrors)
{
    const FitError lower = fit_error(LGAMMA_LOWER_P, LGAMMA_LOWER_Q, 1, 1);
    const FitError upper = fit_error(LGAMMA_UPPER_P, LGAMMA_UPPER_Q, 2, -1);
    printf("lower form: absolute error 2^%.1f, relative 2^%.1f for h >= 1/64\n", log2(lower.absolute),
           log2(lower.relative_away));
    printf("upper form: absolute error 2^%.1f, relative 2^%.1f for h <= -1/64\n", log2(upper.absolute),
           log2(upper.relative_away));
    EXPECT_LE(lower.absolute, exp2(-59.4));
    EXPECT_LE(lower.relative_away, exp2(-55.7));
    EXPECT_LE(upper.absolute, exp2(-56.1));
    EXPECT_LE(upper.relative_away, exp2(-53.1));
}

}  // namespace
