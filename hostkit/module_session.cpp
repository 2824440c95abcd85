/*
 * Opens a module for the host and turns what it reports into message text. open_module sets up a
 * session's context before building the module from it, and module_version loads a module with a
 * context of its own just to read its info. Each catches LoadError and turns it into text:
 * open_module writes it to err and returns null, and module_version stores it in why. The last two
 * helpers format a module's function list and a call's outcome for messages.
 */
#include "hostkit/module_session.h"

#include "hostkit/load_error.h"

namespace hostkit {

std::unique_ptr<ModuleSession> open_module(const HostOptions& options, std::ostream& err)
{
    auto session = std::make_unique<ModuleSession>();
    // The settings go onto the context before LoadedModule is built from it below; a
    // refuse_allocation of 0 leaves the allocator as it is.
    session->context.set_invalid_result(options.invalid_result);
    if (options.refuse_allocation != 0)
        session->context.allocator().fail_on_call(options.refuse_allocation);
    // err is captured by reference, so the reporter works only while the stream passed in still
    // exists.
    session->context.set_error_reporter([&err](const RaisedError& error) {
        err << "tovanhost: the module raised host error " << error.code << " (word " << error.word << ")\n";
    });
    try {
        session->module = std::make_unique<LoadedModule>(options.module_path, session->context);
    } catch (const LoadError& error) {
        err << "tovanhost: " << error.what() << '\n';
        return nullptr;
    }
    return session;
}

ModuleVersion module_version(const std::string& path)
{
    ModuleVersion version;
    // A default context of its own, dropped with the module when the try block ends.
    HostContext context;
    try {
        const LoadedModule module(path, context);
        version.loaded = true;
        version.name = module.info().module_name;
        version.version = module.info().version;
        version.release = module.info().release;
        version.build_date = module.info().build_date;
    } catch (const LoadError& error) {
        // Only why is set here; the other fields keep whatever ModuleVersion starts them with.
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

std::string refusal_text(const CallOutcome& outcome)
{
    // 0 is read as no marked argument: status 2 with first_marked 3 gives "status 2, argument 3
    // marked".
    const size_t marked = outcome.first_marked();
    return "status " + std::to_string(outcome.status) + ", " +
           (marked != 0 ? "argument " + std::to_string(marked) + " marked" : std::string("no argument marked"));
}

}  // namespace hostkit
