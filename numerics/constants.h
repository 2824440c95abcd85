// Constants of the numeric routines.  Each is a double written as a hex
// float; the bit pattern stands beside it and a test checks every one.
#pragma once

#include "numerics/extended.h"

// ln x for x <= 0: the overflow signal and the value returned.
inline constexpr double SAFE_LOG_OVERFLOW_OPERAND = 0x1.0000000000087p+512;  // 0x5FF0000000000087, 1.3407807929943e154
inline constexpr double SAFE_LOG_TENTH = 0x1.999999999999ap-4;               // 0x3FB999999999999A, 0.1
inline constexpr uint64_t MISSING_NAN_BITS = 0xFFFFD10000000000u;
inline constexpr double missing_nan = __builtin_bit_cast(double, MISSING_NAN_BITS);

// Stirling's series: c_k multiplies x^-(2k-1).
inline constexpr double STIRLING_C1 = 0x1.5555555555555p-4;    // 0x3FB5555555555555  1/12
inline constexpr double STIRLING_C2 = -0x1.6c16c16c16c17p-9;   // 0xBF66C16C16C16C17 -1/360
inline constexpr double STIRLING_C3 = 0x1.a01a01a01a01ap-11;   // 0x3F4A01A01A01A01A  1/1260
inline constexpr double STIRLING_C4 = -0x1.3813813813814p-11;  // 0xBF43813813813814 -1/1680
inline constexpr double STIRLING_C5 = 0x1.b951e2b18ff23p-11;   // 0x3F4B951E2B18FF23  1/1188
inline constexpr double STIRLING_C6 = -0x1.f6ab0d9993c7dp-10;  // 0xBF5F6AB0D9993C7D -691/360360

// ln(1 + x) for |x| <= 1/32 as u + u^3 * (a1 + a2 v) / (1 + b1 v), u = 2x/(2+x), v = u^2.
inline constexpr double LOG1P_SERIES_LIMIT = 0x1.0000000000000p-5;  // 0x3FA0000000000000
inline constexpr double LOG1P_A1 = 0x1.5555555555599p-4;            // 0x3FB5555555555599
inline constexpr double LOG1P_A2 = -0x1.381ec323585f1p-9;           // 0xBF6381EC323585F1
inline constexpr double LOG1P_B1 = -0x1.6db8f7c275aa3p-3;           // 0xBFC6DB8F7C275AA3

// Log-gamma.
inline constexpr double LOG_GAMMA_MIN_ARG = 0x1.0000000000001p-1022;      // 0x0010000000000001
inline constexpr double LOG_GAMMA_BAD_ARG = -0x1.8c00000000000p+6;        // 0xC058C00000000000 -99
inline constexpr double LOG_GAMMA_EPS = 0x1.0000000000002p-53;            // 0x3CA0000000000002
inline constexpr double LOG_GAMMA_STIRLING_MIN = 0x1.e000000000000p+3;    // 0x402E000000000000 15
inline constexpr double HALF_LOG_TWO_PI = 0x1.d67f1c864beb5p-1;           // 0x3FED67F1C864BEB5
inline constexpr double LOG_GAMMA_HALF_OFFSET = 0x1.eeb95b094c191p-4;     // 0x3FBEEB95B094C191 -ln Gamma(3/2)
inline constexpr double LOG_GAMMA_SPLIT = 0x1.8000000000000p+0;           // 0x3FF8000000000000 1.5

// ln Gamma(1 + h) ~ h P(h)/Q(h) on 0 <= h < 0.5.
inline constexpr double LGAMMA_LOWER_P[7] = {
    -0x1.2788cfc6fb619p-1,  // 0xBFE2788CFC6FB619  -gamma
    -0x1.9a855bbcd669cp-1,  // 0xBFE9A855BBCD669C
    0x1.a9f2177cb521ep-3,   // 0x3FCA9F2177CB521E
    0x1.7fb8ec4b31756p-1,   // 0x3FE7FB8EC4B31756
    0x1.7339da1c1172cp-2,   // 0x3FD7339DA1C1172C
    0x1.d25113cf100f0p-5,   // 0x3FAD25113CF100F0
    0x1.16bb0e48e72d6p-9,   // 0x3F616BB0E48E72D6
};
inline constexpr double LGAMMA_LOWER_Q[7] = {
    1.0,
    0x1.6830108c0e949p+1,   // 0x4006830108C0E949
    0x1.7a409a91ad5e9p+1,   // 0x4007A409A91AD5E9
    0x1.6d7c1f6f579fbp+0,   // 0x3FF6D7C1F6F579FB
    0x1.423ecd04a0742p-2,   // 0x3FD423ECD04A0742
    0x1.b5d8a67944f72p-6,   // 0x3F9B5D8A67944F72
    0x1.0cac760442bc5p-11,  // 0x3F40CAC760442BC5
};
// ln Gamma(2 + h) ~ h P(h)/Q(h) on -0.5 <= h <= 0.
inline constexpr double LGAMMA_UPPER_P[7] = {
    0x1.b0ee6072093cep-2,   // 0x3FDB0EE6072093CE  1 - gamma
    0x1.f142aecdd8d7bp-1,   // 0x3FEF142AECDD8D7B
    0x1.9c947c9ffaea1p-1,   // 0x3FE9C947C9FFAEA1
    0x1.3d4ddebff8778p-2,   // 0x3FD3D4DDEBFF8778
    0x1.d136a5991d806p-5,   // 0x3FAD136A5991D806
    0x1.210bce118dd4cp-8,   // 0x3F7210BCE118DD4C
    0x1.93d2ed5947e89p-14,  // 0x3F193D2ED5947E89
};
inline constexpr double LGAMMA_UPPER_Q[7] = {
    1.0,
    0x1.88d23ebbf358ap+0,   // 0x3FF88D23EBBF358A
    0x1.ca33afbb75c51p-1,   // 0x3FECA33AFBB75C51
    0x1.f808ffa4e96a8p-3,   // 0x3FCF808FFA4E96A8
    0x1.05b50d40d9e63p-5,   // 0x3FA05B50D40D9E63
    0x1.b78b38d43e2cfp-10,  // 0x3F5B78B38D43E2CF
    0x1.65ce9bc7fe326p-16,  // 0x3EF65CE9BC7FE326
};

// Log-beta.
inline constexpr double LOG_BETA_BAD_ARG = 0x1.8c00000000000p+6;  // 0x4058C00000000000 99
inline constexpr double LOG_BETA_SPLIT = 0x1.e000000000000p+3;    // 0x402E000000000000 15
inline constexpr double LOG_BETA_HALF = 0x1.0000000000000p-1;     // 0x3FE0000000000000 0.5

// Largest log-beta value whose exponential is a finite double:
// ln(DBL_MAX) rounded down to a double.
inline constexpr double BETA_LOG_LIMIT = 0x1.62e42fefa39efp+9;  // 0x40862E42FEFA39EF 709.782712893384
