// The release's reference results: what the module answered where the
// release was made, call by call, in the table format of the host kit
// (hostkit/answer_table.h), taken from the target's table of expected
// results (cmake/select_reference_results.cmake).
#pragma once

#include <string>

#include "hostkit/answer_table.h"

namespace tovanhost {

using ReferenceResults = hostkit::AnswerTable;
using ReferenceLine = hostkit::AnswerLine;

// Throws std::runtime_error ("line 12 is not a reference result") when the
// file cannot be read or holds a line that is not a reference result.
ReferenceResults read_reference_results(const std::string& path);

}  // namespace tovanhost
