// The service stubs where the host is not the 32-bit one: a plain call
// through the tables that passes the caller's arguments on unchanged.
#include "host/module_host.h"
#include "host/service_stubs.h"

#if defined(__x86_64__)

namespace {

template <int Group, int Routine, class Routine_fn>
Routine_fn host_routine()
{
    mcn_host* host = module_host;
    host->service_flags[Group] = 1;
    return reinterpret_cast<Routine_fn>(host->service_table[Group][Routine]);
}

}  // namespace

extern "C" __attribute__((section("BRIDGEST"), noinline)) int32_t host_raise_error(int32_t code, int32_t word)
{
    return host_routine<MCN_SERVICE_GROUP_ERRORS, MCN_SERVICE_RAISE_ERROR, mcn_raise_error_fn>()(code, word);
}

#endif
