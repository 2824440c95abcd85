// The table format of recorded answers, shared by the tables of expected
// results (tests/expected_results) and the release's reference results
// taken from them (what tovanhost verify checks).  One line per argument
// pair and control setting:
//
//   A B SETTING  then for LOGBETA and for BETA:  BITS STATUS MARKS X87 SSE
//
// A and B and each result as the 16 hexadecimal digits of the double,
// SETTING as "nearest/64" (rounding direction / x87 precision), STATUS in
// decimal within 32 bits, MARKS the flags bytes the call left on the two
// argument slots, X87 and SSE the exception flags it raised (IE DE ZE OE
// UE PE in bits 0 to 5), and nothing after them.  Lines starting with '#'
// are comments; two of them, which a table must have, name the processor
// and the form of the C library's log the answers were made with.  The
// release's reference results name also the SHA-256 of the module they
// were recorded from and how many result lines they hold, and end with
// the SHA-256 of the lines above that last one
// (cmake/reference_results_seal.cmake writes them).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hostkit/call_answer.h"
#include "hostkit/fp_setting.h"

namespace hostkit {

// The functions of a line, in its order.
constexpr const char* kAnswerFunctions[2] = {"LOGBETA", "BETA"};

// The header lines' beginnings.
constexpr const char* kProcessorPrefix = "# processor: ";
constexpr const char* kLogFormPrefix = "# C library log: ";
constexpr const char* kModuleHashPrefix = "# module SHA-256: ";
constexpr const char* kResultLinesPrefix = "# result lines: ";
constexpr const char* kSealPrefix = "# SHA-256 of the lines above: ";

struct AnswerLine {
    size_t line_number;
    uint64_t a_bits, b_bits;
    std::string setting_name;  // "nearest/64"
    FpSetting setting;         // both parts given
    CallAnswer answers[2];     // LOGBETA, BETA
};

struct AnswerTable {
    std::string processor;
    std::string log_form;
    // The release's reference results only: empty and nothing when not said.
    std::string module_sha256;
    std::optional<size_t> declared_lines;
    std::vector<AnswerLine> lines;
};

// Throws std::runtime_error ("line 12 is not a reference result") when
// the text holds a line that is not one, no results at all, or no line
// naming the processor or the C library's log.
AnswerTable parse_answer_table(std::string_view text);

// One line of the table, without its line end.
std::string answer_line_text(uint64_t a_bits, uint64_t b_bits, const std::string& setting_name,
                             const CallAnswer answers[2]);

// "0000000000000000 0 0000 20 20": one answer as a line gives it.
std::string answer_fields_text(const CallAnswer& answer);

}  // namespace hostkit
