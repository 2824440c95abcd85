// The tail of Stirling's series, shared by stirling_correction and the
// large-argument branch of log_gamma, which adds it without rounding.
#pragma once

#include "numerics/constants.h"

// t*S with t = 1/x, z = t^2 and S = c1 + c2 z + ... + c6 z^5 by Horner's
// scheme from c6 down.  For x >= 15 the first omitted term, c7/x^13 with
// c7 = 1/156, is below 4e-18 in absolute value: a few ulps of the tail
// itself near 15, but under 0.002 ulp of ln Gamma(x), which is what the
// tail is added to.
inline extended stirling_tail(extended x)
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
