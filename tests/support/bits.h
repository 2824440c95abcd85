// Bit patterns of doubles, for exact comparisons and readable failures.
#pragma once

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>

inline uint64_t bits(double x)
{
    uint64_t u;
    memcpy(&u, &x, sizeof u);
    return u;
}

inline double from_bits(uint64_t u)
{
    double x;
    memcpy(&x, &u, sizeof x);
    return x;
}

inline std::string hex_bits(double x)
{
    char text[24];
    snprintf(text, sizeof text, "0x%016llX", static_cast<unsigned long long>(bits(x)));
    return text;
}

// The double next to x in the direction of +inf or -inf, by its bits.
inline double next_up(double x) { return x >= 0 ? from_bits(bits(x) + 1) : from_bits(bits(x) - 1); }
inline double next_down(double x) { return x > 0 ? from_bits(bits(x) - 1) : from_bits(bits(x) + 1); }

#define EXPECT_BITS_EQ(expected, actual) \
    EXPECT_EQ(hex_bits(expected), hex_bits(actual)) << "  expected " << (expected) << ", got " << (actual)
