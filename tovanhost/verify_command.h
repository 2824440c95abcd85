// tovanhost verify: whether a deployed module computes what the release
// promises, where it is deployed.
#pragma once

#include <ostream>
#include <string>

#include "tovanhost/commands.h"

namespace tovanhost {

// The reference results' file name, beside the module (or the program).
constexpr const char* kReferenceResultsFile = "tovanmod-reference-results.txt";

struct VerifyOptions {
    std::string reference;       // the reference results; empty: beside the module, else beside the program
    std::string program_folder;  // with its separator at the end
};

// Checks, one line each on `out`, then a verdict line:
//   the module file's SHA-256 against SHA256SUMS beside it, when there is one;
//   its records and functions, as a host reads them;
//   the reference results, under each recorded setting, and again under
//   the host's setting (--x87-precision, --rounding) when one is given.
// Exit status 0 verified, 1 not verified, 3 when the module cannot be loaded.
int run_verify(const HostOptions& options, const VerifyOptions& verify, std::ostream& out, std::ostream& err);

}  // namespace tovanhost
