// The host's table of service routines, [group][routine].  Group 30
// routine 4 records the error it is given; every other slot records that
// a routine this host lacks was called.  Both record in the active context.
#pragma once

#include "host/mcn_abi.h"

namespace hostkit {

const mcn_service_fn* const* service_table();

}  // namespace hostkit
