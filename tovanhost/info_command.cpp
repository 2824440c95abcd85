// tovanhost info: what the module says about itself.
#include <stdint.h>
#include <stdio.h>

#include "tovanhost/build_identity.h"
#include "tovanhost/commands.h"
#include "tovanhost/exit_codes.h"
#include "tovanhost/host_kit.h"
#include "tovanhost/module_session.h"

namespace tovanhost {

namespace {

// Uses "argument" only when min and max are both 1; 0 and 0 gives "0 arguments", and 2 and 3 gives
// "2 to 3 arguments".
std::string argument_counts(const ModuleFunction& function)
{
    if (function.min_args == function.max_args)
        return std::to_string(function.min_args) + (function.min_args == 1 ? " argument" : " arguments");
    return std::to_string(function.min_args) + " to " + std::to_string(function.max_args) + " arguments";
}

}  // namespace

int run_info(const HostOptions& options, std::ostream& out, std::ostream& err)
{
    // If the module fails to open, the status is kExitModuleError and nothing is written to `out`.
    const auto session = open_module(options, err, probe_for(options.module_path));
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
    // Names are padded to a 10-character column: "sqrt" gets 6 spaces, and a name of 10 or more
    // characters gets exactly one.
    for (const ModuleFunction& function : module.functions())
        out << "  " << function.name << std::string(function.name.size() < 10 ? 10 - function.name.size() : 1, ' ')
            << argument_counts(function) << '\n';

    // The setting calls are made under: the process's own, or what
    // --x87-precision and --rounding put in force on each calling thread.
    const ScopedFpSetting setting(options.fp_setting);
    // Both registers are read while `setting` is in scope, so they show the values calls run
    // under, not the values from before it.
    const uint16_t control_word = x87_control_word();
    const uint32_t sse = mxcsr();
    char words[64];
    // %04X pads each value to at least four hex digits; 64 bytes holds the text even with full
    // 8-digit values.
    snprintf(words, sizeof words, "0x%04X, MXCSR 0x%04X", control_word, static_cast<unsigned>(sse));
    // An empty fp_setting means no setting was put in force, so the words above are the process's
    // own.
    out << "calls made under: x87 control word " << words << " ("
        << (options.fp_setting.empty() ? "the process's own setting" : "set for the calls") << ")\n"
        << "  x87: " << describe_x87_control_word(control_word) << "\n"
        << "  SSE: " << describe_mxcsr(sse) << '\n'
        << "host:       tovanhost " << build_identity() << '\n';
    return kExitOk;
}

}  // namespace tovanhost
