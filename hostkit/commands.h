// The commands of tovanhost.  Each writes its results to `out`, its
// errors to `err` (one line each, starting "tovanhost: "), and returns
// the exit status (exit_codes.h).
#pragma once

#include <stddef.h>

#include <ostream>
#include <string>
#include <vector>

namespace hostkit {

struct HostOptions {
    std::string module_path;
    double invalid_result;  // what the host stores for refused calls
    size_t refuse_allocation = 0;  // the module's n-th request for memory is refused (1-based); 0: none
};

int run_info(const HostOptions& options, std::ostream& out, std::ostream& err);
int run_eval(const HostOptions& options, const std::vector<std::string>& calls, std::ostream& out,
             std::ostream& err);
// `input` is a file name, or "-" for standard input.
int run_table(const HostOptions& options, const std::string& input, std::ostream& out, std::ostream& err);

}  // namespace hostkit
