// Special functions on doubles, computed in the x87 extended format.
// None of them allocates, locks or keeps state; each is reentrant.  Each
// routine's method, its constants and its measured accuracy are in its own
// file; here are the routines and the values their callers rely on.
#pragma once

#include "numerics/extended.h"
#include "numerics/missing_value.h"

// The value of a logarithm that has none: the host's missing value, a
// quiet NaN, so that arithmetic passes it on without raising invalid, with
// a payload of its own, so that it is told apart from the default NaN that
// an invalid operation makes.
inline constexpr double missing_nan = __builtin_bit_cast(double, MCN_MISSING_VALUE_BITS);

// ln x for x > 0.  Any other argument, NaN included, raises overflow and
// inexact in the calling thread and returns missing_nan.
double safe_log(double x);

// The largest |x| log1p_small takes through its rational form; beyond it,
// 1 + x is formed and its logarithm taken.
inline constexpr double LOG1P_SERIES_LIMIT = 0x1.0000000000000p-5;  // 0x3FA0000000000000, 1/32

// ln(1 + x), with full relative accuracy for |x| <= LOG1P_SERIES_LIMIT.
double log1p_small(double x);

// The last argument whose exponential is a finite double: ln(DBL_MAX)
// rounded to nearest, which lies 0.21 ulp below ln(DBL_MAX).  Every double
// above it gives +inf.  The BETA callback refuses this value itself too
// (see functions/beta_callbacks.cpp).
inline constexpr double BETA_LOG_LIMIT = 0x1.62e42fefa39efp+9;  // 0x40862E42FEFA39EF, 709.782712893384

// e^x through the x87 unit.  NaN comes back unchanged, +inf gives +inf,
// -inf gives +0.
double exp_asm(double x);

// log_gamma's domain ends here: the double one step above the smallest
// normal.  Every argument above it is normal and its reciprocal, which the
// recurrence forms, is finite with room to spare; the smallest normal
// itself goes with the subnormals.
inline constexpr double LOG_GAMMA_MIN_ARG = 0x1.0000000000001p-1022;  // 0x0010000000000001
// log_gamma's answer outside its domain: ln Gamma(x) >= -0.1215 for every
// x > 0 (its minimum, at x = 1.4616), so -99 is no value it could return
// otherwise; and it is finite, so a sum that carries it raises nothing.
inline constexpr double LOG_GAMMA_BAD_ARG = -0x1.8c00000000000p+6;  // 0xC058C00000000000, -99

// ln Gamma(x) for x > LOG_GAMMA_MIN_ARG; LOG_GAMMA_BAD_ARG for every other
// argument; before its rounding to double, which its callers make where
// they add it in (log_gamma's double value is that rounding).
extended log_gamma_extended(double x);

// log_beta's answer when an argument is zero or negative: finite like -99
// and of the other sign.  Unlike -99 it is also a true value
// (ln B(1e-43, 1) is about 99), so callers check their arguments first, as
// the callbacks do.
inline constexpr double LOG_BETA_BAD_ARG = 0x1.8c00000000000p+6;  // 0x4058C00000000000, 99

// ln B(a, b) for a, b > 0; LOG_BETA_BAD_ARG when either argument is <= 0.
double log_beta(double a, double b);

// log_beta before its final rounding to double, for BETA, which must not
// see that rounding's overflow where the sum lies below -DBL_MAX: B itself
// is then zero, a finite result.
extended log_beta_extended(double a, double b);
