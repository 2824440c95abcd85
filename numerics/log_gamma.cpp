// log_gamma(x): ln Gamma(x) for positive doubles.
//
// Special cases, in order:
//   !(x > LOG_GAMMA_MIN_ARG)  -> -99 (zero, negatives, subnormals, the two
//                                smallest normals, NaN; the compare is
//                                ordered, so a NaN raises invalid here)
//   x = +inf                  -> +inf
//   |x - 1| < eps, |x - 2| < eps -> 0 exactly
// Method:
//   x >= 15: Stirling's series (numerics/stirling_correction.h)
//       ((ln(2 pi)/2 - x) + (x - 1/2) ln x) + tail, the tail unrounded;
//       the first omitted term is below 1e-17 relative.
//   x < 15: Gamma(x) = p Gamma(e) with e in [1, 2], by the recurrence
//       Gamma(x + 1) = x Gamma(x); at most one division (x < 1) or thirteen
//       multiplications (x > 2), all exact to 64 bits but the last few.
//   half-integers (x - 1/2 within eps of an integer): e = 3/2 and
//       ln Gamma(3/2) is a constant.
//   otherwise ln Gamma(e) = h P(h)/Q(h), h = e - 1 on [1, 1.5) and
//       h = e - 2 on [1.5, 2] (numerics/log_gamma_rational.h); the
//       rational part is rounded to double before the sum.
// Everything between the argument and the result is held in the extended
// format; the result is rounded to double once, by the caller of
// log_gamma_extended.
//
// Measured against MPFR at 64-bit precision (tests/numerics/
// accuracy_test.cpp, which holds each to the bound in brackets): at most
// 0.62 ulp on [1, 1.5) [1], 1.34 ulp on [1.5, 2] [2], 1.94 ulp on
// (2, 15) [4], 1.42 ulp on [15, 1e300] [2.5]; below 1, where 1/x is
// rounded before its logarithm is taken, 1.02 ulp of max(1, |ln Gamma(x)|)
// [2]; 0.50 ulp of 1 next to the zeros at 1 and 2 [1].
#include <math.h>

#include "numerics/log_gamma_rational.h"
#include "numerics/numerics.h"
#include "numerics/stirling_correction.h"
#include "numerics/x87_control_word.h"

namespace {

// The tolerance of the tests for 1, 2 and the half-integers, just above
// 2^-53: |x - 1| < eps takes 1 and the double below it (2^-53 away) but
// not the double above (2^-52 away), and near 1/2, where the doubles are
// closer, the three on either side within 2^-53.  Two ulps above 2^-53
// rather than one is the method's; no double lies at a distance between.
constexpr double LOG_GAMMA_EPS = 0x1.0000000000002p-53;  // 0x3CA0000000000002

// The x87 precision control is 64 or 53 bits, where every x - k of the
// recurrence is exact (at 24 bits it is not).
bool reduction_is_exact()
{
    uint16_t cw;
    __asm__("fnstcw %0" : "=m"(cw));
    return (cw & X87_PRECISION_MASK) >= X87_PRECISION_53;
}

}  // namespace

extended log_gamma_extended(double x)
{
    if (!(x > LOG_GAMMA_MIN_ARG))
        return LOG_GAMMA_BAD_ARG;
    if (x == HUGE_VAL)
        return x;

    const extended xe = x;
    if (fabsl(xe - 1) < LOG_GAMMA_EPS)
        return 0;
    if (fabsl(xe - 2) < LOG_GAMMA_EPS)
        return 0;

    if (x >= LOG_GAMMA_STIRLING_MIN) {
        const double log_x = safe_log(x);
        return ((HALF_LOG_TWO_PI - xe) + (xe - extended{0.5}) * log_x) + stirling_correction(xe);
    }

    // Below 15 x - k is exact for every integer k < x, at 64 and at 53
    // bits, so the number of recurrence steps and the choice of rational
    // form follow from x alone.  Decided from x in integer and SSE
    // registers, the branches resolve as soon as x is loaded, instead of
    // at the end of the x87 chain where, with a host's data, they would
    // mispredict late and hold back what follows.  At 24 bits the steps
    // round, and the comparisons on the x87 values decide, as they always
    // did.
    //
    // Truncation of a double below 15: cvttsd2si (or the x87 sequence that
    // saves and reloads the control word in this frame) leaves the caller's
    // rounding direction as it was.
    const int32_t n = static_cast<int32_t>(x);
    extended p = 1;
    extended e = xe;
    bool upper, half_integer;
    if (xe < 1) {
        do {
            p = p / e;
            e = e + 1;
        } while (e < 1);
        upper = e - LOG_GAMMA_SPLIT >= 0;
        half_integer = fabsl((xe - extended{0.5}) - n) < LOG_GAMMA_EPS;
    } else if (reduction_is_exact()) {
        // e = x - steps ends in (1, 2]: steps = ceil(x) - 2, and e >= 1.5
        // where x is an integer (e = 2) or its fraction is at least 1/2.
        // From 1 on (x - 1/2) - n is exact and so a multiple of an ulp of
        // x, far above eps: the half-integer test holds for exact
        // half-integers only.  x - n is exact, so no flag is raised.
        const double fraction = x - n;
        int32_t steps = n - 2 + (fraction > 0);
        upper = fraction == 0 || fraction >= LOG_GAMMA_SPLIT - 1;
        half_integer = fraction == 0.5;
        if (steps > 0)
            // do { e = e - 1; p = p * e; } while (--steps);  the same
            // operations in the same order as the loop of the general case.
            __asm__("fld1\n\t"                 // 1, e, p
                    "fxch\n"                    // e, 1, p
                    "1:\n\t"
                    "fsub %%st(1), %%st\n\t"   // e = e - 1
                    "fmul %%st, %%st(2)\n\t"   // p = p * e
                    "dec %[steps]\n\t"
                    "jnz 1b\n\t"
                    "fstp %%st(1)"               // e, p
                    : "+t"(e), "+u"(p), [steps] "+r"(steps)
                    :
                    : "st(2)", "cc");
    } else {
        if (e > 2) {
            // do { e = e - 1; p = p * e; } while (e > 2);  written out because
            // GCC reloads the 2 and reshuffles the register stack on every step,
            // nine instructions for two operations, and below 15 a step can
            // come 13 times.  Here 1 and 2 stay on the stack and a step is four
            // instructions; the operations, their operands and their order are
            // those of the loop above, so every result is the same in every
            // rounding direction and precision the caller may have set.
            __asm__("fld1\n\t"                 // 1, e, p
                    "fld %%st(0)\n\t"          // 1, 1, e, p
                    "fadd %%st(1), %%st\n\t"   // 2, 1, e, p  (1 + 1, exact)
                    "fxch %%st(2)\n"            // e, 1, 2, p
                    "1:\n\t"
                    "fsub %%st(1), %%st\n\t"   // e = e - 1
                    "fmul %%st, %%st(3)\n\t"   // p = p * e
                    "fcomi %%st(2), %%st\n\t"  // e > 2 (ordered, as the C compare)
                    "ja 1b\n\t"
                    "fstp %%st(1)\n\t"         // e, 2, p
                    "fstp %%st(1)"               // e, p
                    : "+t"(e), "+u"(p)
                    :
                    : "st(2)", "st(3)", "cc");  // the two constants' room on the stack
        }
        upper = e - LOG_GAMMA_SPLIT >= 0;
        half_integer = fabsl((xe - extended{0.5}) - n) < LOG_GAMMA_EPS;
    }

    if (half_integer)
        return safe_log(static_cast<double>(p)) - static_cast<extended>(LOG_GAMMA_HALF_OFFSET);

    const extended r = upper ? rational_part(LGAMMA_UPPER_P, LGAMMA_UPPER_Q, e - 2)
                             : rational_part(LGAMMA_LOWER_P, LGAMMA_LOWER_Q, e - 1);
    const double r_double = static_cast<double>(r);
    return safe_log(static_cast<double>(p)) + static_cast<extended>(r_double);
}
