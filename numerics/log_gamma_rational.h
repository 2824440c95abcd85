// The two rational approximations log_gamma uses once it has reduced its
// argument to e in [1, 2]: ln Gamma(e) = h P(h) / Q(h), P and Q of degree
// 6, Q(0) = 1.
//
//   lower: ln Gamma(1 + h), h = e - 1 on 0 <= h < 1/2
//   upper: ln Gamma(2 + h), h = e - 2 on -1/2 <= h <= 0
//
// Where they came from: a fit made for this method, not refitted here;
// the coefficients are kept as the bit patterns they were delivered with,
// and the doubles are made from those bits, so that the table below is
// their only spelling.  p0 is the slope of ln Gamma at 1 (-gamma) and at 2
// (1 - gamma), each correctly rounded (tests/numerics/constants_test.cpp).
//
// Measured error of h P/Q evaluated in the extended format, against MPFR
// (tests/numerics/constants_test.cpp checks these bounds):
//   lower: at most 2^-59.5 absolute; relative 2^-55.8 for h >= 1/64, up
//          to 2^-48.4 for h near 1e-5, where ln Gamma(1 + h) approaches
//          its zero at 1 and the fit's slope (4e-10 off pi^2/12) shows;
//   upper: at most 2^-56.2 absolute; relative 2^-53.2 for h <= -1/64, up
//          to 2^-48.4 near its zero at 2.
// log_gamma rounds h P/Q to double before adding ln p, so on [1, 2] its
// results are within 0.62 ulp (lower) and 1.34 ulp (upper) away from the
// zeros (tests/numerics/accuracy_test.cpp).
#pragma once

#include <stdint.h>

#include "numerics/extended.h"

// Where the two forms meet; e >= 1.5 takes the upper one.
inline constexpr double LOG_GAMMA_SPLIT = 0x1.8000000000000p+0;  // 0x3FF8000000000000, 1.5

// -ln Gamma(3/2) = -ln(sqrt(pi)/2), correctly rounded: at the meeting
// point, and for every half-integer argument after the reduction, the
// value is this constant, with no approximation.
inline constexpr double LOG_GAMMA_HALF_OFFSET = 0x1.eeb95b094c191p-4;  // 0x3FBEEB95B094C191

constexpr double double_from_bits(uint64_t bits)
{
    return __builtin_bit_cast(double, bits);
}

// p_k and q_k multiply h^k; q0 = 1 exactly.
inline constexpr double LGAMMA_LOWER_P[7] = {
    double_from_bits(0xBFE2788CFC6FB619),  // -0.5772156649015329  -gamma
    double_from_bits(0xBFE9A855BBCD669C),  // -0.8017986934675778
    double_from_bits(0x3FCA9F2177CB521E),  //  0.2079812846119617
    double_from_bits(0x3FE7FB8EC4B31756),  //  0.7494577256954738
    double_from_bits(0x3FD7339DA1C1172C),  //  0.36252537533106266
    double_from_bits(0x3FAD25113CF100F0),  //  0.05692342633165193
    double_from_bits(0x3F616BB0E48E72D6),  //  0.002126546376940967
};
inline constexpr double LGAMMA_LOWER_Q[7] = {
    double_from_bits(0x3FF0000000000000),  //  1
    double_from_bits(0x4006830108C0E949),  //  2.8139668163177345
    double_from_bits(0x4007A409A91AD5E9),  //  2.9550965510668346
    double_from_bits(0x3FF6D7C1F6F579FB),  //  1.4276752135116328
    double_from_bits(0x3FD423ECD04A0742),  //  0.31469269123782706
    double_from_bits(0x3F9B5D8A67944F72),  //  0.026724016735058816
    double_from_bits(0x3F40CAC760442BC5),  //  0.0005124543681927987
};
inline constexpr double LGAMMA_UPPER_P[7] = {
    double_from_bits(0x3FDB0EE6072093CE),  //  0.42278433509846713  1 - gamma
    double_from_bits(0x3FEF142AECDD8D7B),  //  0.9712118746069075
    double_from_bits(0x3FE9C947C9FFAEA1),  //  0.8058203645027399
    double_from_bits(0x3FD3D4DDEBFF8778),  //  0.3098673634213962
    double_from_bits(0x3FAD136A5991D806),  //  0.05678875296955259
    double_from_bits(0x3F7210BCE118DD4C),  //  0.004410493669232917
    double_from_bits(0x3F193D2ED5947E89),  //  9.627912858833401e-05
};
inline constexpr double LGAMMA_UPPER_Q[7] = {
    double_from_bits(0x3FF0000000000000),  //  1
    double_from_bits(0x3FF88D23EBBF358A),  //  1.5344580849517535
    double_from_bits(0x3FECA33AFBB75C51),  //  0.8949255863507323
    double_from_bits(0x3FCF808FFA4E96A8),  //  0.24611091348667924
    double_from_bits(0x3FA05B50D40D9E63),  //  0.03194668377437606
    double_from_bits(0x3F5B78B38D43E2CF),  //  0.0016767266689027731
    double_from_bits(0x3EF65CE9BC7FE326),  //  2.1326962979603636e-05
};

// c6 h^6 + ... + c0 by Horner's scheme from c6 down.
static inline extended horner6(const double (&c)[7], extended h)
{
    extended s = c[6];
    for (int k = 5; k >= 0; --k)
        s = s * h + c[k];
    return s;
}

// h * P(h) / Q(h), the quotient formed first.
static inline extended rational_part(const double (&p)[7], const double (&q)[7], extended h)
{
    return h * (horner6(p, h) / horner6(q, h));
}
