// log_beta(a, b): ln B(a, b) = ln Gamma(a) + ln Gamma(b) - ln Gamma(a + b).
//
// Special cases, in order:
//   a <= 0 or b <= 0          -> 99
//   a or b NaN                -> NaN
//   p = min(a, b), q = max(a, b); on a tie p = b, so the result is
//   bit-symmetric in its arguments
//   q = +inf                  -> -inf  (B(inf, b) = 0)
// Method:
//   q < 15: the direct sum (Gp + Gq) - Gs of three log-gamma values, with
//       s = p + q rounded to double before its log-gamma is taken.  The
//       error is a few ulps of max(1, the largest term) plus what that
//       rounding adds, |psi(s)| |s - fl(s)| (psi = ln Gamma').  Where ln B
//       is small beside the terms, that is thousands of ulps of ln B:
//       (1, 1.00025) is 1733 ulps off, (0.98, 1.0204081632653061) 1690,
//       (1, 1.01) 54.8.  And log_gamma below 1 is accurate to ulps of
//       max(1, |ln Gamma|), not of itself: (0.97, 1.0296), whose sum is
//       exact, is 371 ulps of ln B off.
//   q >= 15: Stirling's form substituted for q and p + q, so that the large
//       values ln Gamma(q) and ln Gamma(p + q) never appear:
//       ln B = (s - 1/2) ln(q/s) - p ln q + p + ln Gamma(p) + C(q) - C(s),
//       s = p + q, ln(q/s) = log1p(-p/s) accurate also for p << q, and C the
//       Stirling tail.  The terms are summed in the extended format, whose
//       exponent range keeps p ln q and (s - 1/2) ln(q/s) finite for all
//       doubles; the result is rounded to double once.  Where s lies beyond
//       the double range its tail is that of s rounded to double (DBL_MAX
//       or +inf) without the rounding's overflow: a valid call raises
//       overflow only where the sum itself lies below -DBL_MAX, which is
//       where ln B does, or lies within the sum's error above it
//       (docs/abi.md, "Overflow at the edge of the range").
// Measured against MPFR at 64-bit precision (tests/numerics/
// accuracy_test.cpp, bounds it holds in brackets), in ulps of max(1, the
// largest term summed), which is what a sum of rounded terms can keep: the
// direct sum at most 2.57 [6], and 2.17 [6] beyond |psi(s)| |s - fl(s)|
// (which the test also holds at the four pairs above); the asymptotic
// branch, whose s is not rounded, 1.92 with q up to 1e15 [6], 1.52
// beyond [3], 1.75 with both large [3].
// A log-gamma term whose argument is positive but not above
// LOG_GAMMA_MIN_ARG is -ln x: ln Gamma(x) = -ln x - gamma x + O(x^2), and
// gamma x is far below the last place there.
#include <math.h>

#include "numerics/numerics.h"
#include "numerics/stirling_correction.h"

namespace {

// The asymptotic branch substitutes Stirling's series for ln Gamma(q) and
// ln Gamma(p + q), so it starts where log_gamma itself trusts the series,
// at LOG_GAMMA_STIRLING_MIN.
constexpr double LOG_BETA_HALF = 0x1.0000000000000p-1;  // 0x3FE0000000000000, the 1/2 of s - 1/2

// Above this, rounding to double would give +inf (round to nearest):
// DBL_MAX plus half an ulp, 2^1024 - 2^970.
constexpr extended DOUBLE_OVERFLOW_MIDPOINT = 0x1.fffffffffffff8p+1023L;

// ln Gamma(x) rounded to double, as log_gamma gives it, by the same store,
// but into the double the sum reads from memory: the value does not pass
// through an SSE register on its way out of the x87 unit and back in.
double log_gamma_term(double x)
{
    if (x > LOG_GAMMA_MIN_ARG)
        return stored_as_double(log_gamma_extended(x));
    return -safe_log(x);
}

// ln Gamma(p) for the large-argument branch, rounded to double unless it
// lies beyond the double range; then its extended value goes into the sum,
// whose other terms cancel most of it (ln B(1e308, 1e308) is finite).
extended log_gamma_term_unbounded(double p)
{
    if (!(p > LOG_GAMMA_MIN_ARG))
        return -safe_log(p);
    const extended g = log_gamma_extended(p);
    if (g < DOUBLE_OVERFLOW_MIDPOINT)
        return static_cast<double>(g);
    return g;
}

}  // namespace

extended log_beta_extended(double a, double b)
{
    if (a <= 0.0 || b <= 0.0)
        return LOG_BETA_BAD_ARG;
    if (a != a || b != b)
        return a + b;

    // The order of the arguments is as random as a host's data, so the
    // smaller is chosen without a branch: positive doubles (NaN and zero are
    // gone by now) order as their bit patterns do, and integer selections
    // compile to cmov.  On a tie the patterns are equal and p = b as before.
    // The chosen patterns are copied straight into p and q: a function
    // returning a double would hand it over in st(0) on i386, and a
    // loaded value must not pass through the x87 unit on its way.
    const uint64_t a_bits = bits_of(a);
    const uint64_t b_bits = bits_of(b);
    const uint64_t p_bits = a_bits < b_bits ? a_bits : b_bits;
    const uint64_t q_bits = a_bits < b_bits ? b_bits : a_bits;
    double p, q;
    __builtin_memcpy(&p, &p_bits, sizeof p);
    __builtin_memcpy(&q, &q_bits, sizeof q);
    if (q == HUGE_VAL)
        return -HUGE_VAL;

    if (q < LOG_GAMMA_STIRLING_MIN) {
        const double gp = log_gamma_term(p);
        const double gq = log_gamma_term(q);
        const double gs = log_gamma_term(static_cast<double>(static_cast<extended>(p) + q));
        return (static_cast<extended>(gp) + gq) - gs;
    }

    const extended s = static_cast<extended>(p) + q;
    const double l1 = log1p_small(static_cast<double>(-p / s));
    const double lq = safe_log(q);
    const extended gp = log_gamma_term_unbounded(p);
    // Each tail rounded to double by a store, read by the sum from memory
    // rather than returned through an SSE register.
    // The tail of an s beyond the double range is that of DBL_MAX or of
    // +inf (zero), as the rounding of s gives it; either is far below the
    // last place of the sum, which then holds p ln(q/s) of 1e290 or more.
    const double cq = stored_as_double(stirling_correction(q));
    const double cs = stored_as_double(stirling_correction(to_double_without_overflow(s)));
    return (((p + ((s - LOG_BETA_HALF) * l1 - p * static_cast<extended>(lq))) + gp) + cq) - cs;
}

// The result's one rounding.  It overflows only where the sum lies below
// -DBL_MAX (both arguments near the top of the double range; ln B there,
// or within the sum's error of it), and then the trap of a host that
// unmasks overflow goes off here.
double log_beta(double a, double b)
{
    return result_as_double(log_beta_extended(a, b));
}
