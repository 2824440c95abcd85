// The module as a host meets it: loaded from its file with the host kit
// (mcn_main, image record, module record, handler), its callbacks taken
// from the handler's block by the names in its function table.  Nothing
// of the module's code is linked into the program.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>

#include "host/mcn_abi.h"
#include "hostkit/host_context.h"
#include "hostkit/loaded_module.h"

namespace comparison {

class ModuleUnderTest {
public:
    // Throws hostkit::LoadError when `path` is not a function module, and
    // std::runtime_error when it lacks LOGBETA or BETA.
    explicit ModuleUnderTest(const std::string& path);

    mcn_callback logbeta() const { return logbeta_; }
    mcn_callback beta() const { return beta_; }
    const std::string& path() const { return module_->path(); }

private:
    hostkit::HostContext context_;  // outlives the module, which keeps its address
    std::unique_ptr<hostkit::LoadedModule> module_;
    mcn_callback logbeta_;
    mcn_callback beta_;
};

struct CallResult {
    int32_t status;
    double value;
};

// One call the way a host makes it: a record whose argument slots point at
// the two values, the callback, and the result slot it writes.
inline CallResult call(mcn_callback callback, double a, double b)
{
    mcn_call record{};
    record.args[0].value = &a;
    record.args[1].value = &b;
    CallResult r{0, 0.0};
    r.status = callback(&record, &r.value);
    return r;
}

}  // namespace comparison
