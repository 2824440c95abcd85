// Recorded answers against the answers a module gives here, with what
// another processor may change and nothing more.  The one comparer of
// tovanhost verify, the tables of expected results and compare_modules.
//
// What another processor may change (none of it on the recording's own
// processor):
//   - BETA by one ulp, through the last bit of f2xm1; on x86-64 with
//     glibc's other form of log (with or without fused multiply-add),
//     LOGBETA by one ulp too.  The status, the marks and every flag but
//     underflow (which follows whether the result was tiny) stay as
//     recorded.
//   - where log is the x87 unit's (the 32-bit targets), a call that meets
//     an argument on which this processor's fyl2x or fyl2xp1 rounds the
//     other way: LOGBETA moves, by up to hundreds of ulps where ln B is
//     small beside its terms, and BETA with it, and only then.  Such an
//     argument is rare (qemu's emulated x87 unit and an AMD processor
//     differ on 53 of four million), so a call is taken as moved by the
//     log only with its status, marks and flags (but underflow) as
//     recorded, and only while few are: more than one call in 500 is a
//     difference.
#pragma once

#include <stddef.h>

#include <string>
#include <vector>

#include "hostkit/answer_table.h"
#include "hostkit/call_answer.h"

namespace hostkit {

struct Tolerance {
    bool one_ulp[2] = {false, false};  // LOGBETA, BETA
    bool x87_log = false;

    // What answers recorded as `table` says may differ in here, on
    // `processor` with the C library's log of form `log_form`.
    static Tolerance between(const AnswerTable& table, const std::string& processor, const std::string& log_form);
};

// The same answer but for the result's bits, and with them whether the
// result was tiny (the underflow flag).
bool same_but_result(const CallAnswer& expected, const CallAnswer& got);

// same_but_result, with the results of one sign one step apart (neither a NaN).
bool differs_by_one_ulp(const CallAnswer& expected, const CallAnswer& got);

// "result, status" and the like: which parts of the two answers differ.
std::string parts_that_differ(const CallAnswer& expected, const CallAnswer& got);

// One call that is not as recorded.
struct CallDifference {
    int function;  // 0 LOGBETA, 1 BETA
    const AnswerLine* line;
    std::string setting;  // how it was put in force
    CallAnswer got;
};

// The calls of one run compared with their lines, counted.
class AnswerComparison {
public:
    // `shown`: how many differences to keep for showing.
    explicit AnswerComparison(const Tolerance& tolerance, size_t shown);

    // LOGBETA's and BETA's answers on `line`'s arguments, in that order.
    void compare(const AnswerLine& line, const CallAnswer got[2], const std::string& setting);
    // At the end of the run: more calls moved than another x87 unit's log
    // explains are differences.
    void finish();

    const Tolerance& tolerance() const { return tolerance_; }
    size_t calls(int function) const { return calls_[function]; }
    size_t calls() const { return calls_[0] + calls_[1]; }
    size_t exact() const { return exact_; }
    size_t within_ulp(int function) const { return within_ulp_[function]; }
    size_t differing() const { return differing_; }
    const std::vector<CallDifference>& differences() const { return differences_; }  // the first `shown`
    const std::vector<CallDifference>& moved_by_log() const { return moved_by_log_; }
    size_t moved_count(int function) const;

private:
    void add_difference(const CallDifference& difference);

    Tolerance tolerance_;
    size_t shown_;
    size_t calls_[2] = {0, 0};
    size_t exact_ = 0;
    size_t within_ulp_[2] = {0, 0};
    size_t differing_ = 0;
    std::vector<CallDifference> differences_;
    std::vector<CallDifference> moved_by_log_;
};

}  // namespace hostkit
