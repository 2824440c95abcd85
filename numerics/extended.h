// The x87 extended format holds every value between a numeric routine's
// arguments and its result, which are doubles.  It is GCC's `long double`,
// on x86 the 80-bit format: a 15-bit exponent, whose range keeps
// intermediates such as p*ln(q) finite where a double would overflow, and
// a significand of 64 bits of which the x87 unit rounds each operation to
// as many as the calling thread's precision control says.  The module
// never sets that control: in most Windows hosts it is 53 bits, and then
// every extended operation is rounded to 53 bits (with the wide exponent
// still there); the results this gives are measured in
// tests/platform/precision_test.cpp.
#pragma once

#include <fenv.h>
#include <float.h>
#include <math.h>
#include <stdint.h>

#if !defined(__GNUC__) || !(defined(__i386__) || defined(__x86_64__))
#error "the numerics are written for GCC on x86: they use the x87 unit directly"
#endif
#if LDBL_MANT_DIG != 64
#error "long double must be the x87 80-bit extended format (LDBL_MANT_DIG == 64); refusing to build with another one"
#endif

using extended = long double;

inline uint64_t bits_of(double x)
{
    uint64_t u;
    __builtin_memcpy(&u, &x, sizeof u);
    return u;
}

// A double that really is a double.  On i386 a value returned in st(0) by a
// library routine may carry extended precision; passing it through memory
// rounds it.  On x86-64 doubles live in SSE registers and this is free.
inline double through_memory(double x)
{
#if defined(__i386__)
    volatile double stored = x;
    return stored;
#else
    return x;
#endif
}

// x rounded to double by a store from the x87 unit (which raises what the
// rounding raises, as any conversion to double does), left in memory for
// x87 code to load, rather than passed on through an SSE register.
inline double stored_as_double(extended x)
{
    double stored;
    __asm__("fstpl %0" : "=m"(stored) : "t"(x) : "st");
    return stored;
}

// A routine's result rounded to double by a store, and what the rounding
// raises delivered at once by the wait after it: a host that unmasks
// overflow traps inside the routine whose result overflowed, not at some
// later x87 instruction of its own.
inline double result_as_double(extended x)
{
    double stored;
    __asm__ __volatile__("fstpl %0\n\t"
                         "fwait"
                         : "=m"(stored)
                         : "t"(x)
                         : "st");
    return stored;
}

// x rounded to double as a conversion rounds it, in the caller's rounding
// direction, but without the overflow the conversion raises for an x
// beyond the double range: there it gives +-DBL_MAX or +-inf, as the
// conversion would, and raises nothing (an intermediate that a valid call
// rounds must not raise overflow where its result is finite, or a host
// that unmasks overflow traps on a finite result).  Beyond DBL_MAX, x/2 is
// rounded instead: halving is exact and the rounding of x/2 is that of x
// one binade down, so x rounds past DBL_MAX, to 2^1024, exactly when x/2
// rounds to 2^1023 (or already is that large, as at 24-bit precision,
// where x itself may have been rounded up to 2^1025).  Then the direction
// decides, as IEEE 754 has it: to nearest and away from zero, inf; toward
// zero, DBL_MAX.
inline double to_double_without_overflow(extended x)
{
    // In range, infinite or NaN: the conversion raises no overflow.
    const extended magnitude = fabsl(x);
    if (!(magnitude > DBL_MAX) || magnitude == HUGE_VALL)
        return static_cast<double>(x);
    constexpr double TOP_BINADE = 0x1p+1023;  // where DBL_MAX's binade starts
    const extended half = x * extended{0.5};
    if (fabsl(half) < TOP_BINADE && fabs(static_cast<double>(half)) < TOP_BINADE)
        return copysign(DBL_MAX, static_cast<double>(half));
    const int rounding = fegetround();
    const bool to_infinity = rounding == FE_TONEAREST || rounding == (half > 0 ? FE_UPWARD : FE_DOWNWARD);
    const double end = to_infinity ? HUGE_VAL : DBL_MAX;
    return half > 0 ? end : -end;
}
