// The module's floating-point contract as a host that unmasks exceptions
// meets it (docs/abi.md, "Floating-point exceptions"), written once for
// the trap tests and the callbacks' fuzz target: which call traps, with
// which signal code, and the argument pairs at the ends of the double
// range where a conversion or an operation could raise what the contract
// does not allow.
#pragma once

#include <fenv.h>
#include <float.h>
#include <math.h>
#include <signal.h>
#include <stdint.h>
#include <string.h>

#include <vector>

namespace traps {

// Signal codes as Linux reports them (the table needs them on Windows too).
#if defined(FPE_FLTINV)
constexpr int TRAP_INVALID = FPE_FLTINV, TRAP_OVERFLOW = FPE_FLTOVF;
#else
constexpr int TRAP_INVALID = 7, TRAP_OVERFLOW = 4;
#endif

inline bool is_nan_bits(double x)
{
    uint64_t u;
    memcpy(&u, &x, sizeof u);
    return (u & 0x7FFFFFFFFFFFFFFFu) > 0x7FF0000000000000u;
}

// A positive subnormal: the SSE unit reads it as zero under
// denormals-are-zero, and so does the argument check.
inline bool is_positive_subnormal_bits(double x)
{
    uint64_t u;
    memcpy(&u, &x, sizeof u);
    return u != 0 && u < 0x0010000000000000u;
}

// The trap a call takes with `unmasked` (FE_INVALID, FE_DIVBYZERO,
// FE_OVERFLOW, any of them) unmasked in both units, as its signal code, or
// 0 for none.  `masked_result` is what the same call returns under the
// same setting with every exception masked; `denormals_are_zero` says
// whether MXCSR's DAZ is set.  Decided from the arguments and that result
// only:
//   - a NaN argument traps with invalid-operation at its check, the first
//     argument checked before the second; a refused argument (<= 0, or a
//     subnormal under DAZ) raises nothing, and the second is not read;
//   - LOGBETA traps with overflow where ln B as computed lies below
//     -DBL_MAX, the result being -inf or -DBL_MAX (as the direction rounds
//     it) for finite arguments;
//   - nothing else: no valid call with a finite result traps, and BETA
//     never traps on valid arguments (B is then zero or finite).
inline int expected_trap(bool beta, double a, double b, double masked_result, int unmasked,
                         bool denormals_are_zero = false)
{
    for (double x : {a, b}) {
        if (is_nan_bits(x))
            return (unmasked & FE_INVALID) ? TRAP_INVALID : 0;
        if (!(x > 0) || (denormals_are_zero && is_positive_subnormal_bits(x)))
            return 0;
    }
    const bool beyond_range = masked_result == -HUGE_VAL || masked_result == -DBL_MAX;
    if (!beta && isfinite(a) && isfinite(b) && beyond_range)
        return (unmasked & FE_OVERFLOW) ? TRAP_OVERFLOW : 0;
    return 0;
}

// Pairs at the ends of the double range: a + b beyond DBL_MAX, DBL_MAX with
// small and large partners, the largest doubles with each other, and
// subnormals, each value with each.
inline std::vector<std::pair<double, double>> extreme_pairs()
{
    const double below_max = nextafter(DBL_MAX, 0);
    const double values[] = {
        DBL_MAX, below_max, nextafter(below_max, 0), 0x1p+1023, 0x1.8p+1023, 1e308, 9e307, 1e300, 1e154,
        3e15, 1e5, 15, 14.9, 2, 1, 0.99999999999996, 0.5, 1e-5, 3e-300, 2.2250738585072014e-308,
        2.2250738585072024e-308, 1e-310, 5e-324, HUGE_VAL,
    };
    std::vector<std::pair<double, double>> pairs;
    for (double a : values)
        for (double b : values)
            pairs.push_back({a, b});
    return pairs;
}

}  // namespace traps
