// The release's reference results: what the module answered where the
// release was made, call by call, in the table format of the host kit
// (hostkit/answer_table.h), taken from the target's table of expected
// results (cmake/select_reference_results.cmake).  They name the SHA-256
// of the module they were recorded from and how many result lines they
// hold, and their last line is the SHA-256 of the lines above it: a file
// cut short or changed since the release is told apart from one that
// computes otherwise.
#pragma once

#include <string>

#include "hostkit/answer_table.h"

namespace tovanhost {

using ReferenceResults = hostkit::AnswerTable;
using ReferenceLine = hostkit::AnswerLine;

// Throws std::runtime_error ("it is cut short: ...") when the file cannot
// be read, is not whole and as released, or holds a line that is not a
// reference result.
ReferenceResults read_reference_results(const std::string& path);

}  // namespace tovanhost
