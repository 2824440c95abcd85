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

#include <float.h>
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
