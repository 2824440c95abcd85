// Stirling's series, ln Gamma(x) = (x - 1/2) ln x - x + ln(2 pi)/2 + C(x),
// its constants and its tail C, stirling_correction, shared by the
// large-argument branch of log_gamma, which adds the tail without rounding,
// and log_beta's asymptotic branch, which substitutes the series for two of
// its terms and rounds each tail to double.
#pragma once

#include "numerics/extended.h"

// ln(2 pi)/2, correctly rounded (tests/numerics/constants_test.cpp derives it).
inline constexpr double HALF_LOG_TWO_PI = 0x1.d67f1c864beb5p-1;  // 0x3FED67F1C864BEB5

// The tail's coefficients: c_k = B_2k / (2k (2k - 1)) multiplies
// x^-(2k-1).  Each is the double nearest its rational value (derived and
// checked in tests/numerics/constants_test.cpp).
inline constexpr double STIRLING_C1 = 0x1.5555555555555p-4;    // 0x3FB5555555555555  1/12
inline constexpr double STIRLING_C2 = -0x1.6c16c16c16c17p-9;   // 0xBF66C16C16C16C17 -1/360
inline constexpr double STIRLING_C3 = 0x1.a01a01a01a01ap-11;   // 0x3F4A01A01A01A01A  1/1260
inline constexpr double STIRLING_C4 = -0x1.3813813813814p-11;  // 0xBF43813813813814 -1/1680
inline constexpr double STIRLING_C5 = 0x1.b951e2b18ff23p-11;   // 0x3F4B951E2B18FF23  1/1188
inline constexpr double STIRLING_C6 = -0x1.f6ab0d9993c7dp-10;  // 0xBF5F6AB0D9993C7D -691/360360

// The least argument the six-term series is used for, by log_gamma and by
// log_beta alike: from 15 up the first omitted term, c7/x^13 with
// c7 = 1/156, is below 4e-18, under 0.002 ulp of ln Gamma(x).  Below it
// log_gamma reduces the argument instead, and log_beta sums log-gamma
// values directly.
inline constexpr double LOG_GAMMA_STIRLING_MIN = 0x1.e000000000000p+3;  // 0x402E000000000000, 15

// t*S with t = 1/x, z = t^2 and S = c1 + c2 z + ... + c6 z^5 by Horner's
// scheme from c6 down.  For x >= LOG_GAMMA_STIRLING_MIN it is within 0.0012 ulp of
// ln Gamma(x) of the exact tail (0.00111 measured over [15, 30] by
// tests/numerics/accuracy_test.cpp, which holds it to 0.01), though a few
// ulps of the tail itself near 15.
inline extended stirling_correction(extended x)
{
    const extended t = 1 / x;
    const extended z = t * t;
    extended s = STIRLING_C6;
    s = s * z + STIRLING_C5;
    s = s * z + STIRLING_C4;
    s = s * z + STIRLING_C3;
    s = s * z + STIRLING_C2;
    s = s * z + STIRLING_C1;
    return t * s;
}
