// exp_asm(x): e^x on the x87 unit.
//
// Special cases, in order (decided on the bit pattern, so nothing is raised):
//   NaN  -> the same NaN, bit for bit
//   +inf -> +inf
//   -inf -> +0
// Otherwise:
//   y = x * log2(e)          fldl2e: log2(e) at register precision; y is not
//                            rounded to double, or the result would lose up
//                            to a few hundred ulps near x = 700
//   n = floor(y)             frndint with rounding toward -inf for this one
//                            instruction; the caller's control word is saved
//                            in this call's own frame and reloaded at once
//   f = y - n,  0 <= f < 1
//   g = (2^f - 1) + 1        f2xm1 keeps full relative accuracy for small f
//   e^x = g * 2^n            fscale: exact
// The store to double is the only rounding of the result, and the fwait
// after it delivers an unmasked overflow or underflow inside this routine.
//   x < -745.2               e^x is below 2^-1075.09, less than half the
//                            smallest subnormal, in every precision the
//                            caller may have set: the store rounds any such
//                            value to +0 (to the smallest subnormal when
//                            rounding upward) and raises underflow and
//                            inexact, whatever the value.  So a tiny
//                            extended constant is stored instead, which
//                            saves the x87 unit's slow underflow in fscale.
// With a 64-bit significand the result is within 0.75 ulp of e^x over the
// whole double range (measured against MPFR; 0.5 ulp near zero, where y is
// held exactly enough that only the final rounding counts).
#include "numerics/numerics.h"
#include "numerics/x87_control_word.h"

namespace {

// Negative doubles order as their bit patterns read as unsigned integers:
// a pattern above this one is an x below -745.2 (ln 2^-1075 is -745.133;
// the margin covers y held to 24 bits).  Decided on the bits, so the test
// raises nothing, not even for a subnormal x.
constexpr uint64_t SURE_UNDERFLOW_BELOW = 0xC08749999999999Au;  // -745.2
constexpr extended FAR_BELOW_SUBNORMALS = 0x1p-1100L;

}  // namespace

double exp_asm(double x)
{
    const uint64_t bits = bits_of(x);
    if ((bits & 0x7FF0000000000000u) == 0x7FF0000000000000u) {
        if (bits & 0x000FFFFFFFFFFFFFu)
            return x;
        return (bits >> 63) ? 0.0 : x;
    }

    double result;
    if (bits > SURE_UNDERFLOW_BELOW) {
        __asm__ __volatile__("fstpl %[result]\n\t"
                             "fwait"
                             : [result] "=m"(result)
                             : "t"(FAR_BELOW_SUBNORMALS)
                             : "st");
        return result;
    }

    uint16_t caller_cw;
    uint16_t floor_cw;
    __asm__ __volatile__(
        "fldl2e\n\t"                  // st0 = log2(e), st1 = x
        "fmulp\n\t"                   // st0 = y
        "fnstcw %[caller_cw]\n\t"
        "movzwl %[caller_cw], %%eax\n\t"
        "andl %[keep], %%eax\n\t"     // clear rounding control ...
        "orl %[round_down], %%eax\n\t"  // ... and round toward -inf
        "movw %%ax, %[floor_cw]\n\t"
        "fld %%st(0)\n\t"             // st0 = y, st1 = y
        "fldcw %[floor_cw]\n\t"
        "frndint\n\t"                 // st0 = n
        "fldcw %[caller_cw]\n\t"
        "fxch\n\t"                    // st0 = y, st1 = n
        "fsub %%st(1), %%st\n\t"      // st0 = f = y - n
        "f2xm1\n\t"                   // st0 = 2^f - 1
        "fld1\n\t"
        "faddp\n\t"                   // st0 = g, st1 = n
        "fscale\n\t"                  // st0 = g * 2^n
        "fstp %%st(1)\n\t"
        "fstpl %[result]\n\t"
        "fwait"
        : [result] "=m"(result), [caller_cw] "=m"(caller_cw), [floor_cw] "=m"(floor_cw)
        : "t"(static_cast<extended>(x)), [keep] "i"(0xFFFF & ~X87_ROUNDING_MASK), [round_down] "i"(X87_ROUND_DOWN)
        : "st", "st(1)", "st(2)", "eax", "cc");
    return result;
}
