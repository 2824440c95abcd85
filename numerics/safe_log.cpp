// safe_log(x): ln x for x > 0.
//
// Special cases, in order:
//   x > 0 (ordered compare: a NaN raises invalid-operation right here)
//       -> the platform's log, +inf -> +inf, 1 -> +0
//   anything else (+-0, negatives, -inf, NaN)
//       -> overflow and inexact raised, then missing_nan
//
// The overflow is produced by real arithmetic so that a host that unmasks
// the overflow trap takes it inside this routine, at the multiplication: (A * 0.1) * A is about
// DBL_MAX / 10, and that times A is far beyond DBL_MAX.  volatile keeps the
// compiler from folding the products or dropping them as dead stores.
#include <math.h>

#include "numerics/numerics.h"

namespace {

// A with A * A beyond the double range (2^1024 and more) and (A * 0.1) * A,
// a tenth of that, within it: the first product is finite and the second
// overflows.  A is 2^512 and 135 ulps, the value the method fixed; 2^512
// itself would do the same.
constexpr double SAFE_LOG_OVERFLOW_OPERAND = 0x1.0000000000087p+512;  // 0x5FF0000000000087, 1.3407807929943e154
constexpr double SAFE_LOG_TENTH = 0x1.999999999999ap-4;               // 0x3FB999999999999A, 0.1

}  // namespace

double safe_log(double x)
{
    if (x > 0.0)
        return through_memory(log(x));

    volatile double operand = SAFE_LOG_OVERFLOW_OPERAND;
    volatile double tenth = SAFE_LOG_TENTH;
    volatile double near_max = (operand * tenth) * operand;
    volatile double overflowed = near_max * operand;
    (void)overflowed;
    // No wait is needed to deliver the overflow here: the products are
    // doubles, computed by SSE on every target, whose exceptions are
    // precise, so an unmasked overflow traps at the multiplication itself
    // (tests/traps/traps_test.cpp finds it inside this routine).  Nor can
    // the x87 unit have an exception pending for a wait to deliver: the one
    // caller that rounds on it just before, log1p_small's 1 + x, raises
    // inexact at most.
    return missing_nan;
}
