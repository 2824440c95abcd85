// Access to the calling thread's floating-point environment for tests:
// the x87 control word, MXCSR and the sticky status flags.
#pragma once

#include <fenv.h>
#include <stdint.h>

namespace fp_env {

constexpr uint16_t PRECISION_MASK = 0x0300;
constexpr uint16_t PRECISION_64 = 0x0300;
constexpr uint16_t PRECISION_53 = 0x0200;
constexpr uint16_t ROUNDING_MASK = 0x0C00;
constexpr uint16_t EXCEPTION_MASKS = 0x003F;

inline uint16_t x87_control_word()
{
    uint16_t cw;
    __asm__ __volatile__("fnstcw %0" : "=m"(cw));
    return cw;
}

inline void set_x87_control_word(uint16_t cw)
{
    __asm__ __volatile__("fldcw %0" : : "m"(cw));
}

inline uint32_t mxcsr()
{
    uint32_t value;
    __asm__ __volatile__("stmxcsr %0" : "=m"(value));
    return value;
}

// Sets rounding direction (both units, through fesetround) and x87
// precision for the life of the object, then puts back what was there.
class Scoped {
public:
    Scoped(int rounding, uint16_t precision)
        : saved_round_(fegetround()), saved_cw_(x87_control_word())
    {
        fesetround(rounding);
        set_x87_control_word(static_cast<uint16_t>((x87_control_word() & ~PRECISION_MASK) | precision));
    }
    ~Scoped()
    {
        set_x87_control_word(saved_cw_);
        fesetround(saved_round_);
    }
    Scoped(const Scoped&) = delete;
    Scoped& operator=(const Scoped&) = delete;

private:
    int saved_round_;
    uint16_t saved_cw_;
};

// Precision only; rounding stays as it is.
class ScopedPrecision {
public:
    explicit ScopedPrecision(uint16_t precision) : saved_cw_(x87_control_word())
    {
        set_x87_control_word(static_cast<uint16_t>((saved_cw_ & ~PRECISION_MASK) | precision));
    }
    ~ScopedPrecision() { set_x87_control_word(saved_cw_); }
    ScopedPrecision(const ScopedPrecision&) = delete;
    ScopedPrecision& operator=(const ScopedPrecision&) = delete;

private:
    uint16_t saved_cw_;
};

}  // namespace fp_env
