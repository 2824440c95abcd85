#include "tovanhost/module_session.h"

#include "tovanhost/host_kit.h"

namespace tovanhost {

std::unique_ptr<ModuleSession> open_module(const HostOptions& options, std::ostream& err, Probe probe)
{
    auto session = std::make_unique<ModuleSession>();
    session->context.set_invalid_result(options.invalid_result);
    if (options.refuse_allocation != 0)
        session->context.allocator().fail_on_call(options.refuse_allocation);
    session->context.set_error_reporter([&err](const RaisedError& error) {
        err << "tovanhost: the module raised host error " << error.code << " (word " << error.word << ")\n";
    });
    try {
        session->module = std::make_unique<LoadedModule>(options.module_path, session->context, probe);
    } catch (const LoadError& error) {
        err << "tovanhost: " << error.what() << '\n';
        return nullptr;
    }
    return session;
}

Probe probe_for(const std::string&)
{
    // No file is known by its hash yet: each is probed, at the cost of a
    // fork (a process start on Windows).  The place to skip the probe for
    // the released module, once the reference results name its SHA-256.
    return Probe::first;
}

ModuleVersion module_version(const std::string& path)
{
    ModuleVersion version;
    HostContext context;
    try {
        const LoadedModule module(path, context);
        version.loaded = true;
        version.name = module.info().module_name;
        version.version = module.info().version;
        version.release = module.info().release;
        version.build_date = module.info().build_date;
    } catch (const LoadError& error) {
        version.why = error.what();
    }
    return version;
}

std::string function_names(const LoadedModule& module)
{
    std::string names;
    for (const ModuleFunction& function : module.functions())
        names += (names.empty() ? "" : ", ") + function.name;
    return names;
}

std::string refusal_text(const ModuleFunction& function, const CallAnswer& outcome)
{
    std::string text = "status " + std::to_string(outcome.status) + ", ";
    if (const size_t marked = outcome.first_marked()) {
        // The host passes a missing value as a NaN, and the module's
        // functions take positive numbers: a marked argument is one or
        // the other.
        text += "argument " + std::to_string(marked);
        if (function.max_args == 2)
            text += marked == 1 ? " (a)" : " (b)";
        return text + " is missing or not positive";
    }
    // Refused with good arguments: the value itself is out of reach.
    if (function.name == "BETA")
        return text + "B(a, b) is beyond the double range";
    return text + "no argument marked";
}

}  // namespace tovanhost
