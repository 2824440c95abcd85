// LOGBETA(a, b) and BETA(a, b) as the host calls them.
//
// Checks, in this order; the first that fails decides:
//   a is NaN or a <= 0    -> args[0] marked, invalid_result, MCN_RC_INVALID
//   b is NaN or b <= 0    -> args[1] marked, invalid_result, MCN_RC_INVALID
//                            (b is not read before a has passed)
//   BETA only: ln B >= BETA_LOG_LIMIT (B at or beyond the end of the double range)
//                         -> invalid_result, MCN_RC_INVALID, nothing marked
// otherwise the value and status 0.  +inf and positive subnormals pass.
// The result double is written on every path.
#include "functions/callbacks.h"
#include "host/module_host.h"
#include "numerics/numerics.h"

namespace {

// Copies invalid_result bit for bit (a signalling NaN stays signalling,
// which a load into the x87 unit would not guarantee), read afresh each time.
int32_t refuse(double* result)
{
    __builtin_memcpy(result, &module_host->constants->invalid_result, sizeof *result);
    return MCN_RC_INVALID;
}

// The ordered comparison rejects NaN with the same test as <= 0, and
// raises invalid-operation for it, so a host that traps sees the trap here.
bool acceptable(double x)
{
    return x > 0.0;
}

// Reads and checks both arguments; returns 0 or the failure status.
int32_t read_arguments(mcn_call* call, double* result, double* a, double* b)
{
    *a = *call->args[0].value;
    if (!acceptable(*a)) {
        call->args[0].flags |= MCN_ARG_INVALID;
        return refuse(result);
    }
    *b = *call->args[1].value;
    if (!acceptable(*b)) {
        call->args[1].flags |= MCN_ARG_INVALID;
        return refuse(result);
    }
    return 0;
}

}  // namespace

extern "C" {

int32_t MCN_CDECL logbeta_call(mcn_call* call, double* result)
{
    double a, b;
    if (const int32_t status = read_arguments(call, result, &a, &b))
        return status;
    *result = log_beta(a, b);
    return 0;
}

int32_t MCN_CDECL beta_call(mcn_call* call, double* result)
{
    double a, b;
    if (const int32_t status = read_arguments(call, result, &a, &b))
        return status;
    // ln B rounded to double as log_beta rounds it; where it lies below
    // -DBL_MAX (both arguments near DBL_MAX) B is zero, a finite result,
    // and the rounding must not raise overflow.
    const double l = to_double_without_overflow(log_beta_extended(a, b));
    // At the limit itself e^l is still finite, but l stands for any ln B
    // within half an ulp of it, and ln(DBL_MAX) lies 0.21 ulp above it: B
    // may be beyond the double range.  Every double below the limit stands
    // for values below ln(DBL_MAX) only.
    if (l >= BETA_LOG_LIMIT)
        return refuse(result);
    *result = exp_asm(l);
    return 0;
}

}
