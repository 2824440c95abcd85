/* R's standalone math library (Debian's r-mathlib).  Rmath.h defines
 * macros and names (beta among them) that clash with C++'s, so this peer
 * is C, and the only file that includes it. */
#define MATHLIB_STANDALONE
#include <Rmath.h>

double comparison_r_lbeta(double a, double b)
{
    return lbeta(a, b);
}

double comparison_r_beta(double a, double b)
{
    return beta(a, b);
}

const char* comparison_r_version(void)
{
    return R_VERSION_STRING;
}
