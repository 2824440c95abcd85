// A host context with the module loaded into it, as each command uses it.
#pragma once

#include <memory>
#include <ostream>
#include <string>

#include "tovanhost/commands.h"
#include "tovanhost/host_kit.h"

namespace tovanhost {

struct ModuleSession {
    HostContext context;
    std::unique_ptr<LoadedModule> module;
};

// Null, with the reason written to `err`, when the module cannot be loaded.
// Errors the module raises are written to `err` as they happen.  With
// Probe::first the module is loaded in a process of its own first, and
// a crash there is reported as damage.
std::unique_ptr<ModuleSession> open_module(const HostOptions& options, std::ostream& err,
                                           Probe probe = Probe::no);

// How a command that answers for the module file (info, verify) loads
// the module at `path`: first in a process of its own, unless the file
// is known to be sound.
Probe probe_for(const std::string& path);

// What --version shows of a module: loaded = false, with the reason in
// `why`, when the file does not load.
struct ModuleVersion {
    bool loaded = false;
    std::string name, version, release, build_date, why;
};
ModuleVersion module_version(const std::string& path);

// "LOGBETA, BETA"
std::string function_names(const LoadedModule& module);

// Why a call was refused, in words: "status 120836, argument 1 (a) is
// missing or not positive", "status 120836, B(a, b) is beyond the double
// range".
std::string refusal_text(const ModuleFunction& function, const CallAnswer& outcome);

}  // namespace tovanhost
