// The six exception flags, which the x87 status word and MXCSR keep in the
// same bits 0-5 (the x87 control word's masks, and MXCSR's at bit 7, in
// the same order), and MXCSR's other fields.  The x87 control word's
// fields are in numerics/x87_control_word.h.
#pragma once

#include <stdint.h>

namespace hostkit {

inline constexpr unsigned kInvalidFlag = 0x01;
inline constexpr unsigned kDenormalFlag = 0x02;
inline constexpr unsigned kZeroDivideFlag = 0x04;
inline constexpr unsigned kOverflowFlag = 0x08;
inline constexpr unsigned kUnderflowFlag = 0x10;
inline constexpr unsigned kInexactFlag = 0x20;
inline constexpr unsigned kExceptionFlags = 0x3F;  // all six

inline constexpr uint32_t kMxcsrDenormalsAreZero = 0x0040;
inline constexpr int kMxcsrMaskShift = 7;
inline constexpr uint32_t kMxcsrMasks = kExceptionFlags << kMxcsrMaskShift;  // 0x1F80
inline constexpr uint32_t kMxcsrRoundingMask = 0x6000;
inline constexpr int kMxcsrRoundingShift = 13;
inline constexpr uint32_t kMxcsrFlushToZero = 0x8000;

}  // namespace hostkit
