/*
 * Returns the Stirling tail of x, rounded once to double.
 */
#include "numerics/numerics.h"
#include "numerics/stirling_tail.h"

double stirling_correction(double x)
{
    // The tail is summed in extended precision and rounded only by this cast.
    return static_cast<double>(stirling_tail(x));
}
