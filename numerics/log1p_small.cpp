// log1p_small(x): ln(1 + x).
//
// |x| > 1/32 (ordered compare; NaN raises invalid and falls through)
//     -> safe_log(1 + x), the sum formed in extended and rounded to double,
//        so x <= -1 gives missing_nan with the overflow signal.
// otherwise
//     ln(1 + x) = 2 artanh(x / (2 + x)) = u + u^3/12 + u^5/80 + ...
//     with u = x / (x/2 + 1), and everything after u replaced by
//     u^3 (a1 + a2 v) / (1 + b1 v), v = u^2.  |u| <= 0.0308 on this range.
//     A NaN comes back unchanged.
// Measured against MPFR (tests/numerics/accuracy_test.cpp): within
// 0.502 ulp on [-1/32, 1/32] and 0.495 ulp for tiny |x|; the test holds
// both to 1 ulp.
#include <math.h>

#include "numerics/numerics.h"

namespace {

// The rational form on |x| <= 1/32 (LOG1P_SERIES_LIMIT): a fit made for
// this method, not refitted here.  a1 is not the series' 1/12 but 1/12 and
// 68 ulps: the fit trades the first term's exactness for the ones after it.
constexpr double LOG1P_A1 = 0x1.5555555555599p-4;   // 0x3FB5555555555599
constexpr double LOG1P_A2 = -0x1.381ec323585f1p-9;  // 0xBF6381EC323585F1
constexpr double LOG1P_B1 = -0x1.6db8f7c275aa3p-3;  // 0xBFC6DB8F7C275AA3

}  // namespace

double log1p_small(double x)
{
    if (fabs(x) > LOG1P_SERIES_LIMIT)
        return safe_log(static_cast<double>(1 + static_cast<extended>(x)));

    const extended u = x / (extended{0.5} * x + 1);
    const extended v = u * u;
    const extended n = LOG1P_A2 * v + LOG1P_A1;
    const extended d = LOG1P_B1 * v + 1;
    return static_cast<double>(u + (v * u) * (n / d));
}
