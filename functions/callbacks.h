// The callbacks through which the host evaluates LOGBETA and BETA.
#pragma once

#include "host/mcn_abi.h"

extern "C" {

int32_t MCN_CDECL logbeta_call(mcn_call* call, double* result);
int32_t MCN_CDECL beta_call(mcn_call* call, double* result);

}
