// The calling thread's floating-point environment for tests, in the terms
// tests use: a rounding direction from <fenv.h> and the control word's
// precision field (X87_PRECISION_64 and the like).  What is set and read
// is the host kit's floating-point setting, the one every host thread of
// ours calls the module under.
#pragma once

#include <fenv.h>
#include <stdint.h>

#include "hostkit/fp_setting.h"
#include "numerics/x87_control_word.h"

namespace fp_env {

using hostkit::mxcsr;
using hostkit::set_x87_control_word;
using hostkit::x87_control_word;

// <fenv.h> on x86 spells a rounding direction as the control word's
// rounding field.
static_assert(FE_DOWNWARD == X87_ROUND_DOWN && FE_TOWARDZERO == X87_ROUNDING_MASK,
              "the rounding directions of <fenv.h> are the x87 rounding field");

inline hostkit::Rounding rounding_of(int fe_rounding)
{
    return static_cast<hostkit::Rounding>(fe_rounding >> X87_ROUNDING_SHIFT);
}

inline int precision_bits_of(uint16_t precision)
{
    return hostkit::x87_precision_bits(precision);
}

// Sets rounding direction (both units) and x87 precision for the life of
// the object, then puts back what was there.
class Scoped {
public:
    Scoped(int rounding, uint16_t precision)
        : setting_(hostkit::FpSetting{precision_bits_of(precision), rounding_of(rounding)})
    {
    }

private:
    hostkit::ScopedFpSetting setting_;
};

// Precision only; rounding stays as it is.
class ScopedPrecision {
public:
    explicit ScopedPrecision(uint16_t precision) : setting_(hostkit::FpSetting{precision_bits_of(precision), {}}) {}

private:
    hostkit::ScopedFpSetting setting_;
};

}  // namespace fp_env
