// log1p_small(x): ln(1 + x).
//
// |x| > 1/32 (ordered compare; NaN raises invalid and falls through)
//     -> safe_log(1 + x), the sum formed in extended and rounded to double,
//        so x <= -1 gives missing_nan with the overflow signal.
// otherwise
//     ln(1 + x) = 2 artanh(x / (2 + x)) = u + u^3/12 + u^5/80 + ...
//     with u = x / (x/2 + 1), and everything after u replaced by
//     u^3 (a1 + a2 v) / (1 + b1 v), v = u^2.  |u| <= 0.0308 on this range;
//     the rational form is within 1 ulp of ln(1 + x).  A NaN comes back
//     unchanged.
#include <math.h>

#include "numerics/constants.h"
#include "numerics/numerics.h"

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
