// The release's reference results: what the module answered where the
// release was made, call by call, in the format of the tables of expected
// results (tests/expected_results), which they are taken from.  One line
// per argument pair and control setting:
//
//   A B SETTING  then for LOGBETA and for BETA:  BITS STATUS MARKS X87 SSE
//
// A and B and each result as the 16 hexadecimal digits of the double,
// SETTING as "nearest/64" (rounding direction / x87 precision), MARKS the
// flags bytes the call left on the two argument slots, X87 and SSE the
// exception flags it raised (IE DE ZE OE UE PE in bits 0 to 5).  Lines
// starting with '#' are comments; two of them name the processor and the
// form of the C library's log the results were made with.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "host/mcn_abi.h"
#include "tovanhost/host_kit.h"

namespace tovanhost {

// One call with everything it can be told apart by.
struct CallAnswer {
    uint64_t bits = 0;   // the result slot's bits
    int32_t status = 0;
    uint8_t marks[2] = {0, 0};  // the flags bytes of args[0] and args[1]
    uint8_t x87_flags = 0;
    uint8_t sse_flags = 0;

    bool operator==(const CallAnswer& o) const
    {
        return bits == o.bits && status == o.status && marks[0] == o.marks[0] && marks[1] == o.marks[1] &&
               x87_flags == o.x87_flags && sse_flags == o.sse_flags;
    }
    bool operator!=(const CallAnswer& o) const { return !(*this == o); }
};

struct ReferenceLine {
    size_t line_number;
    uint64_t a_bits, b_bits;
    std::string setting_name;  // "nearest/64"
    FpSetting setting;         // both parts given
    CallAnswer answers[2];     // LOGBETA, BETA
};

struct ReferenceResults {
    std::string processor;  // "" when the file does not say
    std::string log_form;
    std::vector<ReferenceLine> lines;
};

// Throws std::runtime_error ("line 12: ...") when the file cannot be read
// or holds a line that is not a reference result.
ReferenceResults read_reference_results(const std::string& path);

// Calls `callback` on (a, b) as a host does, under the thread's setting,
// with every exception flag cleared first.
CallAnswer answer_of(mcn_callback callback, double a, double b);

// What another processor may change in a call: the last bit of a finite or
// infinite result (not its sign), and with it whether the result was tiny
// (the underflow flag); the status, the marks and every other flag the same.
bool differs_by_one_ulp(const CallAnswer& expected, const CallAnswer& got);

// "result, status" and the like: which parts of the two answers differ.
std::string parts_that_differ(const CallAnswer& expected, const CallAnswer& got);

}  // namespace tovanhost
