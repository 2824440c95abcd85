// The method's branch points and roundings pinned by values from MPFR, not
// by the table of expected results (which a rewrite of the method could
// rewrite with it).  For each detail, MPFR evaluates the method's two
// candidate forms exactly from the same doubles the module rounds to (the
// platform's log included, since that is what the module takes), and the
// test keeps the arguments where the two forms give different doubles,
// with a margin that the module's extended intermediates cannot cross;
// there the module must give the form the method prescribes:
//   - log_gamma switches from the recurrence to Stirling's series at
//     x = 15 (LOG_GAMMA_STIRLING_MIN): 15 and above take the series;
//   - log_gamma rounds the rational part h P(h)/Q(h) to double before
//     adding ln p (below 15, away from the half-integers);
//   - log_beta sums three log-gamma values while the larger argument is
//     below 15 and takes the large-argument form from 15 on.  Its forms are
//     written out here from the routines they call (whose values the tests
//     above and the accuracy test pin to MPFR), and the pairs kept are
//     those where they differ.
#include <math.h>
#include <stdint.h>
#include <stdio.h>

#include <vector>

#include <gtest/gtest.h>
#include <mpfr.h>

#include "log_gamma_double.h"
#include "numerics/log_gamma_rational.h"
#include "numerics/numerics.h"
#include "numerics/stirling_correction.h"
#include "support/bits.h"

namespace {

constexpr mpfr_prec_t PRECISION = 1024;

// An MPFR number, set from a double, freed with its scope.
class Big {
public:
    Big() { mpfr_init2(v_, PRECISION); mpfr_set_zero(v_, 1); }
    explicit Big(double x) : Big() { mpfr_set_d(v_, x, MPFR_RNDN); }
    ~Big() { mpfr_clear(v_); }
    Big(const Big&) = delete;
    Big& operator=(const Big&) = delete;
    mpfr_ptr get() { return v_; }

private:
    mpfr_t v_;
};

// v rounded to double, or NaN where v lies within `margin` (relative) of a
// point where the rounding changes: the module, which rounds extended
// intermediates, could land on either side there.
double rounded_clear_of_midpoints(mpfr_ptr v, double margin)
{
    const double d = mpfr_get_d(v, MPFR_RNDN);
    // Zero has no exponent to take an ulp from; ln Γ is exactly zero at 1
    // and 2 alone, and anything that rounds to zero is too close to call.
    if (d == 0.0)
        return mpfr_zero_p(v) ? 0.0 : NAN;
    Big below, above;
    mpfr_set_d(below.get(), d, MPFR_RNDN);
    mpfr_set_d(above.get(), d, MPFR_RNDN);
    const double half_ulp = ldexp(1.0, ilogb(d) - 53);
    mpfr_sub_d(below.get(), below.get(), half_ulp, MPFR_RNDN);
    mpfr_add_d(above.get(), above.get(), half_ulp, MPFR_RNDN);
    Big distance_below, distance_above;
    mpfr_sub(distance_below.get(), v, below.get(), MPFR_RNDN);
    mpfr_sub(distance_above.get(), above.get(), v, MPFR_RNDN);
    const double room = fmin(mpfr_get_d(distance_below.get(), MPFR_RNDN), mpfr_get_d(distance_above.get(), MPFR_RNDN));
    return room > margin * fabs(d) ? d : NAN;
}

// The recurrence below 15 for x in (2, 15): p = (x - 1)...(x - k) with
// e = x - k in (1, 2], rounded to double; ln p by the platform's log;
// r = h P(h)/Q(h) exactly, h = e - 2 (e >= 1.5) or e - 1.  Returns ln p and
// r (exact) through the pointers, false where p's rounding is too close to
// call.
bool recurrence_parts(double x, double* log_p, mpfr_ptr r)
{
    Big p(1.0), e(x);
    while (mpfr_cmp_d(e.get(), 2.0) > 0) {
        mpfr_sub_d(e.get(), e.get(), 1.0, MPFR_RNDN);
        mpfr_mul(p.get(), p.get(), e.get(), MPFR_RNDN);
    }
    const double p_double = rounded_clear_of_midpoints(p.get(), 0x1p-58);
    if (isnan(p_double))
        return false;
    *log_p = log(p_double);
    const bool upper = mpfr_cmp_d(e.get(), LOG_GAMMA_SPLIT) >= 0;
    const double(&pc)[7] = upper ? LGAMMA_UPPER_P : LGAMMA_LOWER_P;
    const double(&qc)[7] = upper ? LGAMMA_UPPER_Q : LGAMMA_LOWER_Q;
    Big h, num(pc[6]), den(qc[6]);
    mpfr_sub_d(h.get(), e.get(), upper ? 2.0 : 1.0, MPFR_RNDN);
    for (int k = 5; k >= 0; --k) {
        mpfr_mul(num.get(), num.get(), h.get(), MPFR_RNDN);
        mpfr_add_d(num.get(), num.get(), pc[k], MPFR_RNDN);
        mpfr_mul(den.get(), den.get(), h.get(), MPFR_RNDN);
        mpfr_add_d(den.get(), den.get(), qc[k], MPFR_RNDN);
    }
    mpfr_div(r, num.get(), den.get(), MPFR_RNDN);
    mpfr_mul(r, r, h.get(), MPFR_RNDN);
    return true;
}

// ln Gamma(x) as the recurrence gives it: ln p + (r rounded to double)
// when `store` (the method), ln p + r otherwise.  NaN where too close to call.
double recurrence_form(double x, bool store)
{
    double log_p;
    Big r;
    if (!recurrence_parts(x, &log_p, r.get()))
        return NAN;
    Big sum(log_p);
    if (store) {
        const double r_double = rounded_clear_of_midpoints(r.get(), 0x1p-56);
        if (isnan(r_double))
            return NAN;
        mpfr_add_d(sum.get(), sum.get(), r_double, MPFR_RNDN);
    } else {
        mpfr_add(sum.get(), sum.get(), r.get(), MPFR_RNDN);
    }
    return rounded_clear_of_midpoints(sum.get(), 0x1p-60);
}

// ln Gamma(x) as Stirling's series gives it: ((ln(2 pi)/2 - x) + (x - 1/2)
// ln x) + C(x), ln x by the platform's log, C(x) = sum c_k x^(1-2k) exactly.
double stirling_form(double x)
{
    const double coefficients[] = {STIRLING_C1, STIRLING_C2, STIRLING_C3, STIRLING_C4, STIRLING_C5, STIRLING_C6};
    Big sum(HALF_LOG_TWO_PI), term, power(x), x_squared(x);
    mpfr_sub_d(sum.get(), sum.get(), x, MPFR_RNDN);
    mpfr_set_d(term.get(), x, MPFR_RNDN);
    mpfr_sub_d(term.get(), term.get(), 0.5, MPFR_RNDN);
    mpfr_mul_d(term.get(), term.get(), log(x), MPFR_RNDN);
    mpfr_add(sum.get(), sum.get(), term.get(), MPFR_RNDN);
    mpfr_mul(x_squared.get(), x_squared.get(), x_squared.get(), MPFR_RNDN);
    for (double c : coefficients) {
        mpfr_d_div(term.get(), c, power.get(), MPFR_RNDN);
        mpfr_add(sum.get(), sum.get(), term.get(), MPFR_RNDN);
        mpfr_mul(power.get(), power.get(), x_squared.get(), MPFR_RNDN);
    }
    return rounded_clear_of_midpoints(sum.get(), 0x1p-60);
}

TEST(BranchPoints, LogGammaTakesStirlingsSeriesFrom15)
{
    // 15 and the doubles within 200 ulps either side: where the two forms
    // differ, below 15 the recurrence must answer and from 15 the series.
    // (At 15 itself they agree: both give ln 14!.)
    int told_apart[2] = {0, 0};
    for (int k = -200; k <= 200; ++k) {
        const double x = 15.0 + k * 0x1p-49;
        const double series = stirling_form(x);
        const double recurrence = recurrence_form(x, true);
        if (isnan(series) || isnan(recurrence) || bits(series) == bits(recurrence))
            continue;
        const bool above = x >= 15;
        ++told_apart[above];
        EXPECT_EQ(hex_bits(above ? series : recurrence), hex_bits(log_gamma(x)))
            << "x = " << hex_bits(x) << (above ? ", from 15 Stirling's series" : ", below 15 the recurrence");
    }
    printf("arguments where the two forms differ: %d below 15, %d from 15 on\n", told_apart[0], told_apart[1]);
    EXPECT_GT(told_apart[0], 0) << "no argument below 15 where the forms differ: the pin holds nothing";
    EXPECT_GT(told_apart[1], 0) << "no argument from 15 on where the forms differ: the pin holds nothing";
}

TEST(BranchPoints, LogGammaRoundsItsRationalPartBeforeTheSum)
{
    // Arguments spread over (2, 15) and (1, 2), away from the half-integers.
    int told_apart = 0;
    for (int k = 0; k < 20000 && told_apart < 40; ++k) {
        const double x = 1.0 + (k + 0.3183098861837907) * (14.0 / 20000);
        if (x <= 2.0 || fabs(x - 0.5 - floor(x)) < 1e-9)
            continue;
        const double stored = recurrence_form(x, true);
        const double unrounded = recurrence_form(x, false);
        if (isnan(stored) || isnan(unrounded) || bits(stored) == bits(unrounded))
            continue;
        ++told_apart;
        EXPECT_EQ(hex_bits(stored), hex_bits(log_gamma(x))) << "x = " << hex_bits(x);
    }
    printf("arguments where the rounding of the rational part shows: %d\n", told_apart);
    EXPECT_GE(told_apart, 10);
}

// log_beta's two forms for p <= q, from its parts, in the extended format
// at the caller's precision, rounded once.
double direct_form(double p, double q)
{
    const double gp = log_gamma(p), gq = log_gamma(q), gs = log_gamma(p + q);
    return static_cast<double>((static_cast<long double>(gp) + gq) - gs);
}

double large_argument_form(double p, double q)
{
    const long double s = static_cast<long double>(p) + q;
    const double l1 = log1p_small(static_cast<double>(-p / s));
    const double lq = safe_log(q);
    const double gp = log_gamma(p);
    const double cq = static_cast<double>(stirling_correction(q));
    const double cs = static_cast<double>(stirling_correction(static_cast<double>(s)));
    return static_cast<double>((((p + ((s - 0.5L) * l1 - p * static_cast<long double>(lq))) + gp) + cq) - cs);
}

TEST(BranchPoints, LogBetaTakesTheLargeArgumentFormFrom15)
{
    int told_apart[2] = {0, 0};
    for (double p : {1e-3, 0.3, 0.5, 1.25, 2.5, 7.75, 14.5})
        for (int k = -40; k <= 40; ++k) {
            const double q = 15.0 + k * 0x1p-49;
            if (q < p)
                continue;
            const double direct = direct_form(p, q), large = large_argument_form(p, q);
            if (bits(direct) == bits(large))
                continue;
            const bool above = q >= 15;
            ++told_apart[above];
            EXPECT_EQ(hex_bits(above ? large : direct), hex_bits(log_beta(p, q)))
                << "p = " << p << ", q = " << hex_bits(q)
                << (above ? ", from 15 the large-argument form" : ", below 15 the direct sum");
        }
    printf("pairs where the two forms differ: %d below 15, %d from 15 on\n", told_apart[0], told_apart[1]);
    EXPECT_GT(told_apart[0], 0);
    EXPECT_GT(told_apart[1], 0);
}

}  // namespace
