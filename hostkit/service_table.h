// The host's table of service routines, [group][routine].  Group 30
// routine 4 records the error it is given; every other slot records that
// a routine this host lacks was called.  Both record in the active context.
// Each context has a table of its own, so that a test can put a routine
// of its own into one slot without touching another context's table.
#pragma once

#include <array>

#include "host/mcn_abi.h"

namespace hostkit {

constexpr int kServiceGroups = 32;
constexpr int kServiceRoutines = 8;

class ServiceTable {
public:
    ServiceTable();
    ServiceTable(const ServiceTable&) = delete;
    ServiceTable& operator=(const ServiceTable&) = delete;

    // What mcn_host.service_table points at.
    const mcn_service_fn* const* record() const { return groups_.data(); }

    // Puts `routine` where the module looks for (group, routine).
    void replace(int group, int routine, mcn_service_fn replacement);

private:
    std::array<std::array<mcn_service_fn, kServiceRoutines>, kServiceGroups> routines_;
    std::array<const mcn_service_fn*, kServiceGroups> groups_;
};

}  // namespace hostkit
