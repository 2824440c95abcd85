// glibc: no beta function of its own, so the sum a user would write.  a + b
// is rounded to double first, as it would be in that user's code.
#include <gnu/libc-version.h>
#include <math.h>

#include "comparison/peers.h"

namespace comparison {

double glibc_lgamma_sum(double a, double b)
{
    return lgamma(a) + lgamma(b) - lgamma(a + b);
}

double glibc_exp_lgamma_sum(double a, double b)
{
    return exp(lgamma(a) + lgamma(b) - lgamma(a + b));
}

std::string glibc_version()
{
    return gnu_get_libc_version();
}

double glibc_log(double a, double)
{
    return log(a);
}

}  // namespace comparison
