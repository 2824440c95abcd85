// Reference values from MPFR; see mpfr_oracle.h.
//
// Method.  An evaluator computes an approximation r of the exact value at a
// working precision P together with a rigorous bound |r - exact| < 2^E.
// The result is accepted when that bound proves the rounding to double:
//   |r| >= 2^-1021   mpfr_can_round at 53 bits (doubles there, including
//                    the top of the lowest normal binade, have 53 bits);
//   |r| <  2^-1021   the doubles are the multiples of 2^-1074; r * 2^1074
//                    must be farther than the error from every half-integer.
// It must also bound the error by 2^-24 ulp, so that the residual
// (exact - rounded) / ulp is worth reporting.  Otherwise P grows (at least
// doubling) and the evaluation is repeated.  A value that is exact at P is
// rounded as it is.
//
// Single MPFR functions (lngamma, log1p, exp) are correctly rounded at P,
// so their bound is half an ulp at P.  ln B and the Stirling remainder
// are sums whose terms cancel; their bounds add half an ulp at P of every
// rounded intermediate, which is why P has to follow the size of the
// largest term: ln Gamma(1e300) is about 6.9e302, so an ln B of about -700
// needs some 1000 bits more than the 77 the proof itself asks for.
//
// Every public function widens MPFR's exponent range to the maximum for
// the time of the call and puts the caller's range back afterwards.
#include "support/mpfr_oracle.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <initializer_list>

#include <mpfr.h>

namespace mpfr_oracle {
namespace {

[[noreturn]] void fail(const char* what, double a, double b)
{
    fprintf(stderr, "mpfr_oracle: %s (arguments %a, %a)\n", what, a, b);
    abort();
}

// An mpfr_t that clears itself.
class Number {
public:
    explicit Number(mpfr_prec_t precision) { mpfr_init2(value_, precision); }
    ~Number() { mpfr_clear(value_); }
    Number(const Number&) = delete;
    Number& operator=(const Number&) = delete;
    operator mpfr_ptr() { return value_; }
    operator mpfr_srcptr() const { return value_; }

private:
    mpfr_t value_;
};

class FullExponentRange {
public:
    FullExponentRange() : saved_emin_(mpfr_get_emin()), saved_emax_(mpfr_get_emax())
    {
        mpfr_set_emin(mpfr_get_emin_min());
        mpfr_set_emax(mpfr_get_emax_max());
    }
    ~FullExponentRange()
    {
        mpfr_set_emin(saved_emin_);
        mpfr_set_emax(saved_emax_);
    }
    FullExponentRange(const FullExponentRange&) = delete;
    FullExponentRange& operator=(const FullExponentRange&) = delete;

private:
    mpfr_exp_t saved_emin_;
    mpfr_exp_t saved_emax_;
};

// Doubles carry bits from 2^1023 down to 2^-1074: in this precision the sum
// of two doubles, or a double minus 1/2, is exact.
constexpr mpfr_prec_t EXACT_SUM_PRECISION = 2200;
// Bits of the double significand, and the margin that makes the residual
// good to 2^-24 ulp.
constexpr mpfr_prec_t DOUBLE_BITS = 53;
constexpr mpfr_exp_t RESIDUAL_BITS = 24;
constexpr mpfr_prec_t START_PRECISION = 128;
// Far above anything a double argument needs; reaching it means a bug.
constexpr mpfr_prec_t MAX_PRECISION = mpfr_prec_t{1} << 22;

// An upper bound of an absolute error, accumulated with upward rounding so
// that it can only overstate.
class ErrorBound {
public:
    ErrorBound() : sum_(32), term_(32) { mpfr_set_zero(sum_, 1); }

    // Half an ulp of `rounded` at its own precision, unless the ternary
    // value says that the rounding was exact.
    void add_rounding(mpfr_srcptr rounded, int ternary)
    {
        if (ternary != 0)
            add_power_of_two(mpfr_get_exp(rounded) - mpfr_get_prec(rounded) - 1);
    }

    void add_power_of_two(mpfr_exp_t e)
    {
        mpfr_set_ui_2exp(term_, 1, e, MPFR_RNDN);
        mpfr_add(sum_, sum_, term_, MPFR_RNDU);
    }

    bool zero() const { return mpfr_zero_p(static_cast<mpfr_srcptr>(sum_)) != 0; }

    // E with bound < 2^E; only for a nonzero bound.
    mpfr_exp_t log2() const { return mpfr_get_exp(static_cast<mpfr_srcptr>(sum_)); }

private:
    Number sum_;
    Number term_;
};

// What an evaluator hands back with its approximation.
struct Accuracy {
    bool exact;
    mpfr_exp_t log2_error;  // |approximation - exact| < 2^log2_error unless exact
};

Accuracy accuracy_of(const ErrorBound& bound)
{
    if (bound.zero())
        return {true, 0};
    return {false, bound.log2()};
}

// An evaluation by one correctly rounded MPFR function.
Accuracy single_rounding(mpfr_srcptr r, int ternary)
{
    ErrorBound bound;
    bound.add_rounding(r, ternary);
    return accuracy_of(bound);
}

// The smallest E such that ulp(d) = 2^E, d finite.
long ulp_exponent(double d)
{
    const double a = fabs(d);
    if (a < 0x1p-1022)
        return -1074;
    return ilogb(a) - 52;
}

// (r - rounded) / ulp(rounded) for a finite `rounded`.
double residual_of(mpfr_srcptr r, double rounded)
{
    if (isinf(rounded))
        return 0;
    Number diff(mpfr_get_prec(r) + 2 * DOUBLE_BITS);  // exact: both have bits near 2^exponent(r)
    mpfr_sub_d(diff, r, rounded, MPFR_RNDN);
    mpfr_mul_2si(diff, diff, -ulp_exponent(rounded), MPFR_RNDN);
    return mpfr_get_d(diff, MPFR_RNDN);
}

// The rounding of the exact value to double, when the bound proves it.
bool try_round(mpfr_srcptr r, const Accuracy& accuracy, Reference* out)
{
    if (accuracy.exact) {
        // mpfr_get_d rounds correctly, subnormals and overflow included.
        const double rounded = mpfr_get_d(r, MPFR_RNDN);
        *out = {rounded, residual_of(r, rounded)};
        return true;
    }
    if (mpfr_zero_p(r))
        return false;

    const mpfr_exp_t exponent = mpfr_get_exp(r);  // 2^(exponent-1) <= |r| < 2^exponent
    if (exponent > -1021) {
        const mpfr_exp_t err = exponent - accuracy.log2_error;
        if (err < DOUBLE_BITS + RESIDUAL_BITS)
            return false;
        if (!mpfr_can_round(r, err, MPFR_RNDN, MPFR_RNDN, DOUBLE_BITS))
            return false;
        const double rounded = mpfr_get_d(r, MPFR_RNDN);
        *out = {rounded, residual_of(r, rounded)};
        return true;
    }

    // Fixed spacing 2^-1074 below 2^-1021.
    if (accuracy.log2_error > -1074 - RESIDUAL_BITS)
        return false;
    const mpfr_prec_t p = mpfr_get_prec(r) + 2;
    Number s(p);
    Number k(p);
    Number margin(p);
    mpfr_mul_2si(s, r, 1074, MPFR_RNDN);
    mpfr_rint(k, s, MPFR_RNDN);
    // Proven when |s - k| + 2^(log2_error + 1074) < 1/2: the exact value
    // times 2^1074 is then nearer to k than to any other integer.  The
    // subtractions are exact in p bits.
    mpfr_sub(margin, s, k, MPFR_RNDN);
    mpfr_abs(margin, margin, MPFR_RNDN);
    mpfr_d_sub(margin, 0.5, margin, MPFR_RNDN);
    if (mpfr_cmp_ui_2exp(margin, 1, accuracy.log2_error + 1074) <= 0)
        return false;
    const double rounded = ldexp(mpfr_get_d(k, MPFR_RNDN), -1074);
    *out = {rounded, residual_of(r, rounded)};
    return true;
}

// Runs evaluate(P, r) with growing P until the rounding is proven.
template <class Evaluate>
Reference proven_rounding(Evaluate&& evaluate, double a, double b = 0)
{
    for (mpfr_prec_t p = START_PRECISION; p <= MAX_PRECISION;) {
        Number r(p);
        const Accuracy accuracy = evaluate(p, static_cast<mpfr_ptr>(r));
        Reference out;
        if (try_round(r, accuracy, &out))
            return out;
        // Grow by at least the missing bits, and at least double.
        mpfr_prec_t next = 2 * p;
        if (!accuracy.exact && !mpfr_zero_p(static_cast<mpfr_srcptr>(r))) {
            const mpfr_exp_t missing =
                (DOUBLE_BITS + RESIDUAL_BITS + 16) - (mpfr_get_exp(static_cast<mpfr_srcptr>(r)) - accuracy.log2_error);
            if (missing > 0)
                next = std::max<mpfr_prec_t>(next, p + missing);
        }
        p = next;
    }
    fail("no proven rounding below the precision cap", a, b);
}

void set_double(mpfr_ptr x, double d)
{
    if (mpfr_set_d(x, d, MPFR_RNDN) != 0)
        fail("a double did not convert exactly", d, 0);
}

}  // namespace

Reference log_gamma(double x)
{
    if (!(x > 0))
        fail("log_gamma needs x > 0", x, 0);
    FullExponentRange range;
    Number xm(DOUBLE_BITS);
    set_double(xm, x);
    return proven_rounding(
        [&](mpfr_prec_t, mpfr_ptr r) { return single_rounding(r, mpfr_lngamma(r, xm, MPFR_RNDN)); }, x);
}

Reference log1p(double x)
{
    if (!(x > -1))
        fail("log1p needs x > -1", x, 0);
    FullExponentRange range;
    Number xm(DOUBLE_BITS);
    set_double(xm, x);
    return proven_rounding(
        [&](mpfr_prec_t, mpfr_ptr r) { return single_rounding(r, mpfr_log1p(r, xm, MPFR_RNDN)); }, x);
}

Reference exp(double x)
{
    if (!isfinite(x))
        fail("exp needs a finite x", x, 0);
    FullExponentRange range;
    Number xm(DOUBLE_BITS);
    set_double(xm, x);
    return proven_rounding(
        [&](mpfr_prec_t, mpfr_ptr r) { return single_rounding(r, mpfr_exp(r, xm, MPFR_RNDN)); }, x);
}

namespace {

// ln B = (ln Gamma(a) + ln Gamma(b)) - ln Gamma(a + b) at precision P, into
// r, its error bound added to `bound`.  a + b is formed exactly by the
// caller; each ln Gamma and each of the two additions is rounded to
// nearest at P, so the error is below the sum of their half-ulps, at most
// about 2.5 ulp at P of the largest term.
void log_beta_at(mpfr_prec_t p, mpfr_ptr r, mpfr_srcptr am, mpfr_srcptr bm, mpfr_srcptr sum, ErrorBound& bound)
{
    Number ga(p);
    Number gb(p);
    Number gs(p);
    bound.add_rounding(ga, mpfr_lngamma(ga, am, MPFR_RNDN));
    bound.add_rounding(gb, mpfr_lngamma(gb, bm, MPFR_RNDN));
    bound.add_rounding(gs, mpfr_lngamma(gs, sum, MPFR_RNDN));
    Number t(p);
    bound.add_rounding(t, mpfr_add(t, ga, gb, MPFR_RNDN));
    bound.add_rounding(r, mpfr_sub(r, t, gs, MPFR_RNDN));
}

// a, b and their exact sum, for ln B and B.
class BetaArguments {
public:
    BetaArguments(double a, double b, const char* who) : am_(DOUBLE_BITS), bm_(DOUBLE_BITS), sum_(EXACT_SUM_PRECISION)
    {
        if (!(a > 0) || !(b > 0) || isinf(a) || isinf(b))
            fail(who, a, b);
        set_double(am_, a);
        set_double(bm_, b);
        if (mpfr_add(sum_, am_, bm_, MPFR_RNDN) != 0)
            fail("a + b was not exact", a, b);
    }

    mpfr_srcptr a() const { return am_; }
    mpfr_srcptr b() const { return bm_; }
    mpfr_srcptr sum() const { return sum_; }

private:
    Number am_;
    Number bm_;
    Number sum_;
};

}  // namespace

Reference log_beta(double a, double b)
{
    FullExponentRange range;
    const BetaArguments args(a, b, "log_beta needs finite a, b > 0");
    return proven_rounding(
        [&](mpfr_prec_t p, mpfr_ptr r) {
            ErrorBound bound;
            log_beta_at(p, r, args.a(), args.b(), args.sum(), bound);
            return accuracy_of(bound);
        },
        a, b);
}

// B = e^L with L = ln B from log_beta_at, |L - ln B| < 2^E.  With d = L - ln B,
// |e^L - B| = B |e^d - 1| <= 2 B |d| for |d| <= 1, and B <= e^L e^|d| <= 2 e^L,
// so the error is below 4 e^L 2^E, plus half an ulp of e^L at P for its own
// rounding.  Where the bounds of L put B wholly beyond DBL_MAX plus half an
// ulp (ln of that is 709.7827...), the rounding is +inf; where they put it
// below e^-800, which is 2^-1154 and so less than 2^-24 of the smallest
// subnormal, the rounding is +0 with a residual below 2^-24, stated as 0.
// Neither needs e^L, which MPFR could not hold for L near -1e308.
Reference beta(double a, double b)
{
    FullExponentRange range;
    const BetaArguments args(a, b, "beta needs finite a, b > 0");
    return proven_rounding(
        [&](mpfr_prec_t p, mpfr_ptr r) {
            ErrorBound log_bound;
            Number l(p);
            log_beta_at(p, l, args.a(), args.b(), args.sum(), log_bound);
            const Accuracy log_accuracy = accuracy_of(log_bound);
            // |l - ln B| < 2^e, or 0 when l is exact.
            Number margin(32);
            if (log_accuracy.exact)
                mpfr_set_zero(margin, 1);
            else
                mpfr_set_ui_2exp(margin, 1, log_accuracy.log2_error, MPFR_RNDU);
            Number low(p + 64);
            Number high(p + 64);
            mpfr_sub(low, l, margin, MPFR_RNDD);
            mpfr_add(high, l, margin, MPFR_RNDU);
            if (mpfr_cmp_d(low, 709.79) > 0) {
                mpfr_set_inf(r, 1);
                return Accuracy{true, 0};
            }
            if (mpfr_cmp_si(high, -800) < 0) {
                mpfr_set_zero(r, 1);
                return Accuracy{true, 0};
            }
            if (!log_accuracy.exact && log_accuracy.log2_error > -4) {
                // Too coarse for the bound above: an approximation that
                // cannot be rounded, so that P grows.
                mpfr_set_ui(r, 1, MPFR_RNDN);
                return Accuracy{false, 0};
            }
            ErrorBound bound;
            bound.add_rounding(r, mpfr_exp(r, l, MPFR_RNDN));
            if (!log_accuracy.exact)
                bound.add_power_of_two(mpfr_get_exp(static_cast<mpfr_srcptr>(r)) + log_accuracy.log2_error + 2);
            return accuracy_of(bound);
        },
        a, b);
}

double log_beta_largest_term(double a, double b)
{
    if (!(a > 0) || !(b > 0) || isinf(a) || isinf(b))
        fail("log_beta_largest_term needs finite a, b > 0", a, b);
    FullExponentRange range;
    Number am(DOUBLE_BITS);
    Number bm(DOUBLE_BITS);
    Number sum(EXACT_SUM_PRECISION);
    set_double(am, a);
    set_double(bm, b);
    if (mpfr_add(sum, am, bm, MPFR_RNDN) != 0)
        fail("a + b was not exact", a, b);
    Number g(DOUBLE_BITS + 11);
    Number largest(DOUBLE_BITS + 11);
    mpfr_set_zero(largest, 1);
    for (mpfr_srcptr x : {static_cast<mpfr_srcptr>(am), static_cast<mpfr_srcptr>(bm), static_cast<mpfr_srcptr>(sum)}) {
        mpfr_lngamma(g, x, MPFR_RNDN);
        mpfr_abs(g, g, MPFR_RNDN);
        mpfr_max(largest, largest, g, MPFR_RNDN);
    }
    return mpfr_get_d(largest, MPFR_RNDN);
}

// R = ((ln Gamma(x) - (x - 1/2) ln x) + x) - ln(2 pi)/2.  x - 1/2 is exact;
// ln x, ln Gamma(x), ln(2 pi) and the products and sums are rounded to
// nearest at P.  The error of (x - 1/2) ln x is at most |x - 1/2| times the
// error of ln x plus the rounding of the product; that of ln(2 pi)/2 is
// below 2^(1-P) (pi to half an ulp, relative 2^-P, then the logarithm's own
// half ulp, then an exact halving).  For large x the terms are near x ln x
// and R near 1/(12 x), so P grows to about twice the exponent of x ln x.
Reference stirling_remainder(double x)
{
    if (!(x > 0) || isinf(x))
        fail("stirling_remainder needs finite x > 0", x, 0);
    FullExponentRange range;
    Number xm(DOUBLE_BITS);
    Number h(EXACT_SUM_PRECISION);
    set_double(xm, x);
    if (mpfr_sub_d(h, xm, 0.5, MPFR_RNDN) != 0)
        fail("x - 1/2 was not exact", x, 0);

    return proven_rounding(
        [&](mpfr_prec_t p, mpfr_ptr r) {
            ErrorBound bound;
            Number g(p);
            bound.add_rounding(g, mpfr_lngamma(g, xm, MPFR_RNDN));
            Number l(p);
            const int ternary_l = mpfr_log(l, xm, MPFR_RNDN);
            Number m(p);
            bound.add_rounding(m, mpfr_mul(m, h, l, MPFR_RNDN));
            if (ternary_l != 0 && !mpfr_zero_p(static_cast<mpfr_srcptr>(h)))
                bound.add_power_of_two(mpfr_get_exp(static_cast<mpfr_srcptr>(h)) +
                                       mpfr_get_exp(static_cast<mpfr_srcptr>(l)) - p - 1);
            Number c(p);
            mpfr_const_pi(c, MPFR_RNDN);
            mpfr_mul_2ui(c, c, 1, MPFR_RNDN);
            mpfr_log(c, c, MPFR_RNDN);
            mpfr_div_2ui(c, c, 1, MPFR_RNDN);
            bound.add_power_of_two(1 - p);
            Number u(p);
            bound.add_rounding(u, mpfr_sub(u, g, m, MPFR_RNDN));
            Number v(p);
            bound.add_rounding(v, mpfr_add(v, u, xm, MPFR_RNDN));
            bound.add_rounding(r, mpfr_sub(r, v, c, MPFR_RNDN));
            return accuracy_of(bound);
        },
        x);
}

double ulp(double r)
{
    if (isnan(r))
        return r;
    if (isinf(r))
        return HUGE_VAL;
    return ldexp(1.0, static_cast<int>(ulp_exponent(r)));
}

double ulp_error(double computed, const Reference& reference)
{
    if (isnan(computed) || isnan(reference.rounded))
        return NAN;
    if (isinf(computed) || isinf(reference.rounded)) {
        if (computed == reference.rounded)
            return 0;
        return computed > reference.rounded ? HUGE_VAL : -HUGE_VAL;
    }
    // computed - rounded is exact while the two are close; far apart it is
    // rounded, which no longer matters.
    return (computed - reference.rounded) / ulp(reference.rounded) - reference.residual_ulps;
}

double abs_error(double computed, const Reference& reference)
{
    if (isnan(computed) || isnan(reference.rounded))
        return NAN;
    if (isinf(computed) || isinf(reference.rounded))
        return computed == reference.rounded ? 0 : computed - reference.rounded;
    return (computed - reference.rounded) - reference.residual_ulps * ulp(reference.rounded);
}

}  // namespace mpfr_oracle
