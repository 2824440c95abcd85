// Reference values from MPFR for accuracy measurements.
//
// Every function returns the correctly rounded double (round to nearest,
// ties to even, subnormals and overflow as IEEE 754 has them) together with
// where the exact value lies relative to it, so that an error can be stated
// against the exact value and not against another rounded number.  Values
// that come out of a cancellation (ln B, the Stirling remainder) are
// evaluated with a rigorous error bound and the working precision is
// doubled until the rounding is proven; the others are single MPFR
// functions, which MPFR already rounds correctly.
//
// The functions change no global MPFR state they do not put back, but MPFR
// keeps its exponent range per thread (or per process in a build without
// thread-local storage): do not call them from several threads at once
// unless MPFR was built thread-safe.
#pragma once

namespace mpfr_oracle {

struct Reference {
    // The exact value rounded to the nearest double.
    double rounded;
    // (exact - rounded) / ulp(rounded), in [-0.5, 0.5]; known to within
    // 2^-24.  Zero for an exact result and for an infinite one.
    double residual_ulps;
};

// ln Gamma(x), x > 0.
Reference log_gamma(double x);

// ln B(a, b) = ln Gamma(a) + ln Gamma(b) - ln Gamma(a + b), a, b > 0, for
// the whole double range: ln Gamma(1e308) is beyond DBL_MAX, its MPFR value
// is not, and ln B(1e308, 1e308) is again a double.
Reference log_beta(double a, double b);

// B(a, b) = e^(ln B(a, b)), a, b > 0 finite: +inf where B is beyond the
// double range, and a subnormal or zero where it is below it.
Reference beta(double a, double b);

// max(|ln Gamma(a)|, |ln Gamma(b)|, |ln Gamma(a + b)|) to about 53 bits
// (a + b exact, not rounded to double): the scale of the terms that a
// direct three-term evaluation of ln B has to cancel.
double log_beta_largest_term(double a, double b);

// ln(1 + x), x > -1.
Reference log1p(double x);

// e^x.
Reference exp(double x);

// The remainder of Stirling's formula,
// ln Gamma(x) - ((x - 1/2) ln x - x + ln(2 pi)/2), x > 0.
Reference stirling_remainder(double x);

// ulp(r) = 2^(floor(log2 |r|) - 52), and 2^-1074 for |r| below 2^-1022
// (zero included): the spacing of the doubles just above |r|.
double ulp(double r);

// (computed - exact) / ulp(reference.rounded), signed.  Infinite when one
// of computed and reference.rounded is infinite and they differ, NaN when
// computed is NaN.
double ulp_error(double computed, const Reference& reference);

// computed - exact, to about 53 bits.
double abs_error(double computed, const Reference& reference);

}  // namespace mpfr_oracle
