// log_gamma's value as a double, for the tests that measure it alone: the
// module keeps it in the extended format and each caller rounds it where it
// adds it in, so the rounding to double is the tests' own.
#pragma once

#include "numerics/numerics.h"

inline double log_gamma(double x)
{
    return static_cast<double>(log_gamma_extended(x));
}
