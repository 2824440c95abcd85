// A module loaded first in a process of its own.  The module-file check
// sees what the headers promise; what the code does when it runs (an
// initializer, mcn_main, a relocated pointer) it cannot see.  A damaged
// module that passes the check can still end the loading process with
// a signal or keep it waiting forever, so a host that has not matched
// the file to a known one loads it in a child first: on Linux a fork;
// on Windows, which has none, the program started again with a hidden
// option that its main hands to answer_load_probe.
#pragma once

#include <string>

namespace hostkit {

// The hidden option, followed by the module's path.
constexpr const char* kLoadProbeOption = "--load-probe-of-module";

// Why the module at `path` must not be loaded in this process: the
// child that loaded it ended with a signal or exception (named in
// words), with an exit status of its own, or did not finish within
// `timeout_seconds` ("it is damaged: ...").  Empty when the child loaded
// it, or refused it with a LoadError, which loading it here says again.
std::string load_probe_problem(const std::string& path, unsigned timeout_seconds = 10);

// For a program's main, before anything else: when the command line is
// the probe's (argv in UTF-8), loads the module it names and returns
// the exit status to end with; -1 for any other command line.
int answer_load_probe(int argc, char** argv);

}  // namespace hostkit
