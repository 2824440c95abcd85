#include "hostkit/load_probe.h"

#include <string.h>

#include "hostkit/child_process.h"
#include "hostkit/host_context.h"
#include "hostkit/load_error.h"
#include "hostkit/loaded_module.h"
#include "hostkit/module_image.h"

namespace hostkit {

namespace {

// The child's exit status when the module loaded, and when it was
// refused with a LoadError: neither 0 nor 1, which a module's own exit
// during the load, or the C runtime, could give.
constexpr int kLoadedStatus = 91;
constexpr int kRefusedStatus = 90;

// The module loaded and let go, as a host does it; the status to end
// the probe with.
int load_here(const std::string& path)
{
    try {
        HostContext context;
        const LoadedModule module(path, context);
    } catch (...) {
        // A LoadError, or what else the load here throws and says.
        return kRefusedStatus;
    }
    return kLoadedStatus;
}

std::string probe_ended(const std::string& how)
{
    return damaged("loading it in a process of its own " + how);
}

}  // namespace

std::string load_probe_problem(const std::string& path, unsigned timeout_seconds)
{
    const long long deadline = milliseconds_now() + 1000LL * timeout_seconds;
    const KeepWaiting in_time = [deadline] { return milliseconds_now() < deadline; };
#ifdef _WIN32
    const ChildEnd end = run_this_program_again({kLoadProbeOption, path}, in_time);
#else
    const ChildEnd end = run_in_fork([&path] { return load_here(path); }, in_time);
#endif
    switch (end.how) {
    case ChildEnd::How::crashed: return probe_ended("ended with " + end.words);
    case ChildEnd::How::stopped:
        return probe_ended("did not finish within " + std::to_string(timeout_seconds) +
                           (timeout_seconds == 1 ? " second" : " seconds"));
    case ChildEnd::How::exited:
        if (end.exit_status != kLoadedStatus && end.exit_status != kRefusedStatus)
            return probe_ended("ended with exit status " + std::to_string(end.exit_status));
        return {};
    case ChildEnd::How::not_started: break;
    }
    return {};  // no probe to start: the load here is the only one, as before
}

int answer_load_probe(int argc, char** argv)
{
    if (argc != 3 || strcmp(argv[1], kLoadProbeOption) != 0)
        return -1;
#ifdef _WIN32
    end_quietly_on_crash();
#endif
    return load_here(argv[2]);
}

}  // namespace hostkit
