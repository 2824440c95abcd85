// What tovanhost's exit status means, as data tools use it: 2 for a wrong
// command line, small numbers for the rest, 0 whenever every call was
// answered (a refusal is an answer).
#pragma once

namespace tovanhost {

constexpr int kExitOk = 0;            // refused calls included: a refusal is an answer
constexpr int kExitBadInput = 1;      // a call, number or CSV line that could not be read or evaluated
constexpr int kExitUsage = 2;         // the command line itself is wrong
constexpr int kExitModuleError = 3;   // no module, not a function module, or the host refused it memory
constexpr int kExitOutputError = 4;   // the output could not be written (a full disk, say)

}  // namespace tovanhost
