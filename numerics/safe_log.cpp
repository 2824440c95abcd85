// safe_log(x): ln x for x > 0.
//
// Special cases, in order:
//   x > 0 (ordered compare: a NaN raises invalid-operation right here)
//       -> the platform's log, +inf -> +inf, 1 -> +0
//   anything else (+-0, negatives, -inf, NaN)
//       -> overflow and inexact raised, then missing_nan
//
// The overflow is produced by real arithmetic so that a host that unmasks
// the overflow trap takes it inside this routine: (A * 0.1) * A is about
// DBL_MAX / 10, and that times A is far beyond DBL_MAX.  volatile keeps the
// compiler from folding the products or dropping them as dead stores.
#include <math.h>

#include "numerics/constants.h"
#include "numerics/numerics.h"

double safe_log(double x)
{
    if (x > 0.0)
        return through_memory(log(x));

    volatile double operand = SAFE_LOG_OVERFLOW_OPERAND;
    volatile double tenth = SAFE_LOG_TENTH;
    volatile double near_max = (operand * tenth) * operand;
    volatile double overflowed = near_max * operand;
    (void)overflowed;
    // A pending x87 exception is delivered at the next wait.
    __asm__ __volatile__("fwait" ::: "memory");
    return missing_nan;
}
