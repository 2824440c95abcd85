// The fields of the x87 control word, as the processor defines them: the
// exception masks (bits 0-5), the precision control (bits 8-9) and the
// rounding control (bits 10-11).  The module reads the caller's word and
// sets the rounding field for single instructions; a host sets all three.
// Constants only, so that a host, which never links the module's code,
// can take the same names.
#pragma once

#include <stdint.h>

inline constexpr uint16_t X87_EXCEPTION_MASKS = 0x003F;  // every exception masked

inline constexpr uint16_t X87_PRECISION_MASK = 0x0300;
inline constexpr int X87_PRECISION_SHIFT = 8;
inline constexpr uint16_t X87_PRECISION_24 = 0x0000;
inline constexpr uint16_t X87_PRECISION_53 = 0x0200;
inline constexpr uint16_t X87_PRECISION_64 = 0x0300;

// Rounding: 0 to nearest, 1 down, 2 up, 3 toward zero; the same codes as
// the rounding field of MXCSR.
inline constexpr uint16_t X87_ROUNDING_MASK = 0x0C00;
inline constexpr int X87_ROUNDING_SHIFT = 10;
inline constexpr uint16_t X87_ROUND_DOWN = 0x0400;
