// Special functions on doubles, computed in the x87 extended format.
// None of them allocates, locks or keeps state; each is reentrant.
#pragma once

#include "numerics/extended.h"

// ln x for x > 0.  Any other argument, NaN included, raises overflow and
// inexact in the calling thread and returns missing_nan.
double safe_log(double x);

// ln(1 + x), with full relative accuracy for |x| <= 1/32.
double log1p_small(double x);

// ln Gamma(x) - ((x - 1/2) ln x - x + ln(2 pi)/2): the tail of Stirling's series.
double stirling_correction(double x);

// e^x through the x87 unit.  NaN comes back unchanged, +inf gives +inf,
// -inf gives +0.
double exp_asm(double x);

// ln Gamma(x) for x > LOG_GAMMA_MIN_ARG; -99 for every other argument.
double log_gamma(double x);

// ln B(a, b) for a, b > 0; 99 when either argument is <= 0.
double log_beta(double a, double b);

// log_gamma before its final rounding to double, for callers that go on
// adding in the extended format.
extended log_gamma_extended(double x);
