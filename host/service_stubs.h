// Stubs through which the module calls host services.  Each marks its
// service group as used in the host's flag bytes and enters the host
// routine found at [group][routine] of the host's service table with the
// caller's own arguments.  They live together in the code section BRIDGEST.
#pragma once

#include "host/mcn_abi.h"

extern "C" {

// Group 30, routine 4: report an error to the host.
int32_t MCN_CDECL host_raise_error(int32_t code, int32_t word);

}
