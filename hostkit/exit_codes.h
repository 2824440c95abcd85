// What tovanhost's exit status means.
#pragma once

namespace hostkit {

constexpr int kExitOk = 0;            // refused calls included: a refusal is an answer
constexpr int kExitBadInput = 1;      // a call, number or CSV line that could not be evaluated
constexpr int kExitModuleError = 2;   // no module at the path, or not a function module
constexpr int kExitUsage = 3;         // the command line itself is wrong
constexpr int kExitOutputError = 4;   // standard output could not be written (a full disk, a closed stream)

}  // namespace hostkit
