// Boost.Math with a policy that reports errors through errno instead of
// exceptions: a domain error or pole gives NaN, an overflow infinity, an
// underflow zero.  Everything else is Boost's default, the internal
// promotion of double to long double included.
#include <boost/math/special_functions/beta.hpp>
#include <boost/math/special_functions/gamma.hpp>
#include <boost/version.hpp>

#include "comparison/peers.h"

namespace comparison {

namespace {

using namespace boost::math::policies;
using quiet = policy<domain_error<errno_on_error>, pole_error<errno_on_error>, overflow_error<errno_on_error>,
                     underflow_error<errno_on_error>, evaluation_error<errno_on_error>,
                     rounding_error<errno_on_error>, indeterminate_result_error<errno_on_error>>;

}  // namespace

std::string boost_version()
{
    return std::to_string(BOOST_VERSION / 100000) + "." + std::to_string(BOOST_VERSION / 100 % 1000) + "." +
           std::to_string(BOOST_VERSION % 100);
}

double boost_lgamma_sum(double a, double b)
{
    return boost::math::lgamma(a, quiet()) + boost::math::lgamma(b, quiet()) - boost::math::lgamma(a + b, quiet());
}

double boost_beta(double a, double b)
{
    return boost::math::beta(a, b, quiet());
}

}  // namespace comparison
