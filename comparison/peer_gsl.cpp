// GSL.  Its default error handler aborts; a program comparing libraries
// wants the value, so the handler is switched off before the first call.
// A status other than underflow or overflow (whose value GSL sets to 0 or
// infinity) gives NaN.
#include <math.h>

#include <gsl/gsl_errno.h>
#include <gsl/gsl_sf_gamma.h>
#include <gsl/gsl_version.h>

#include "comparison/peers.h"

namespace comparison {

namespace {

[[maybe_unused]] const gsl_error_handler_t* const previous_handler = gsl_set_error_handler_off();

double value_of(int status, const gsl_sf_result& r)
{
    if (status == GSL_SUCCESS || status == GSL_EUNDRFLW || status == GSL_EOVRFLW)
        return r.val;
    return NAN;
}

}  // namespace

std::string gsl_version_text()
{
    return gsl_version;
}

double gsl_lnbeta(double a, double b)
{
    gsl_sf_result r;
    return value_of(gsl_sf_lnbeta_e(a, b, &r), r);
}

double gsl_beta(double a, double b)
{
    gsl_sf_result r;
    return value_of(gsl_sf_beta_e(a, b, &r), r);
}

}  // namespace comparison
