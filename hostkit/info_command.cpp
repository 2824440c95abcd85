// tovanhost info: what the module says about itself.
#include "hostkit/commands.h"
#include "hostkit/exit_codes.h"
#include "hostkit/module_session.h"

namespace hostkit {

namespace {

std::string argument_counts(const ModuleFunction& function)
{
    if (function.min_args == function.max_args)
        return std::to_string(function.min_args) + (function.min_args == 1 ? " argument" : " arguments");
    return std::to_string(function.min_args) + " to " + std::to_string(function.max_args) + " arguments";
}

}  // namespace

int run_info(const HostOptions& options, std::ostream& out, std::ostream& err)
{
    const auto session = open_module(options, err);
    if (!session)
        return kExitModuleError;
    const LoadedModule& module = *session->module;
    const ModuleInfo& info = module.info();
    out << "file:       " << module.path() << '\n'
        << "module:     " << info.module_name << '\n'
        << "version:    " << info.version << '\n'
        << "release:    " << info.release << '\n'
        << "build date: " << info.build_date << '\n'
        << "copyright:  " << info.copyright << '\n'
        << "functions:\n";
    for (const ModuleFunction& function : module.functions())
        out << "  " << function.name << std::string(function.name.size() < 10 ? 10 - function.name.size() : 1, ' ')
            << argument_counts(function) << '\n';
    return kExitOk;
}

}  // namespace hostkit
