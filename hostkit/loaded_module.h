// A function module taken on the way a host takes it: open the file, call
// mcn_main with the host's context, check the image information record,
// follow module list -> module record -> handler, and ask the handler for
// the function table and the callbacks.  Functions are then called by the
// names that table gives.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <string_view>
#include <vector>

#include "host/mcn_abi.h"
#include "hostkit/call_answer.h"
#include "hostkit/dynamic_library.h"
#include "hostkit/host_context.h"

namespace hostkit {

struct ModuleInfo {
    std::string version;
    std::string release;
    std::string build_date;
    std::string copyright;
    std::string module_name;
};

struct ModuleFunction {
    std::string name;
    unsigned min_args;
    unsigned max_args;
    mcn_callback callback;
};

class LoadedModule {
public:
    // Throws LoadError when `path` is not a function module.  `context`
    // must outlive this object.  The module keeps the context it was last
    // given, so one file is loaded under one context at a time.
    LoadedModule(const std::string& path, HostContext& context, Probe probe = Probe::no);

    const std::string& path() const { return library_.path(); }
    // The entry point, for a host that hands the module another context.
    mcn_main_fn main_entry() const { return main_entry_; }
    const ModuleInfo& info() const { return info_; }
    const std::vector<ModuleFunction>& functions() const { return functions_; }

    // By name, ignoring ASCII case; null when the module has no such function.
    const ModuleFunction* find(std::string_view name) const;

    // Why `count` arguments cannot be given to `function` ("LOGBETA takes
    // 2 arguments, not 3"), or the empty string when they can.
    static std::string argument_count_problem(const ModuleFunction& function, size_t count);

    // Throws std::invalid_argument, with argument_count_problem's words,
    // when the argument count is outside what the function record allows.
    // The call as a host makes it (host_call), with this module's context
    // active for the services it calls.
    CallAnswer call(const ModuleFunction& function, const std::vector<double>& args) const;
    CallAnswer call(const ModuleFunction& function, const double* args, size_t count) const;

private:
    [[noreturn]] void refuse(const std::string& reason) const;
    const mcn_module_record& follow_to_module(const mcn_image_info_record* image) const;
    mcn_block* query(mcn_handler_fn handler, int32_t kind, const char* what) const;
    void read_functions(mcn_handler_fn handler);

    DynamicLibrary library_;
    HostContext& context_;
    mcn_main_fn main_entry_ = nullptr;
    ModuleInfo info_;
    std::vector<ModuleFunction> functions_;
};

}  // namespace hostkit
