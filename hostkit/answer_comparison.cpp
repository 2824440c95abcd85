/*
 * Sorts the LOGBETA and BETA answers of each table line into four kinds: exact, within one ulp,
 * moved by the x87 log, or differing, and counts each kind. Tolerance::between decides from the
 * recording's processor and log form which of the looser kinds may apply. compare is called once
 * per line and finish once after the last line. Calls taken as moved by the log are held apart
 * until finish, which turns all of them into differences when there are too many. Only the first
 * `shown` differences are kept, but `differing_` counts every one.
 */
#include "hostkit/answer_comparison.h"

#include <algorithm>

#include "hostkit/fp_flags.h"

namespace hostkit {

namespace {

constexpr const char* kX87LogPrefix = "x87 ";

bool one_ulp_apart(uint64_t x, uint64_t y)
{
    const bool nan = ((x >> 52) & 0x7FF) == 0x7FF && (x << 12) != 0;
    if (nan || (x >> 63) != (y >> 63))
        return false;
    // Doubles of one sign order their bit patterns as their magnitudes, so neighbouring patterns
    // are neighbouring doubles. Unsigned subtraction wraps when the smaller is taken from the
    // larger, so both directions are tested.
    return x - y == 1 || y - x == 1;
}

}  // namespace

Tolerance Tolerance::between(const AnswerTable& table, const std::string& processor, const std::string& log_form)
{
    Tolerance tolerance;
    // BETA's one-ulp leeway follows a change of processor, and LOGBETA's follows a change of log
    // form.
    tolerance.one_ulp[1] = table.processor != processor;
    tolerance.one_ulp[0] = table.log_form != log_form;
    // This needs another processor, the same log form, and a form named with the four characters
    // "x87 ".
    tolerance.x87_log =
        tolerance.one_ulp[1] && log_form == table.log_form && log_form.compare(0, 4, kX87LogPrefix) == 0;
    return tolerance;
}

bool same_but_result(const CallAnswer& e, const CallAnswer& g)
{
    // Underflow is or-ed into both sides, so a difference in that flag alone is ignored.
    return e.status == g.status && e.marks[0] == g.marks[0] && e.marks[1] == g.marks[1] &&
           (e.x87_flags | kUnderflowFlag) == (g.x87_flags | kUnderflowFlag) &&
           (e.sse_flags | kUnderflowFlag) == (g.sse_flags | kUnderflowFlag);
}

bool differs_by_one_ulp(const CallAnswer& expected, const CallAnswer& got)
{
    return same_but_result(expected, got) && one_ulp_apart(expected.bits(), got.bits());
}

std::string parts_that_differ(const CallAnswer& e, const CallAnswer& g)
{
    std::string s;
    auto add = [&](bool differs, const char* what) {
        if (differs)
            s += s.empty() ? what : std::string(", ") + what;
    };
    add(e.bits() != g.bits(), "result");
    add(e.status != g.status, "status");
    add(e.marks[0] != g.marks[0] || e.marks[1] != g.marks[1], "marks");
    add(e.x87_flags != g.x87_flags, "x87 flags");
    add(e.sse_flags != g.sse_flags, "SSE flags");
    return s;
}

AnswerComparison::AnswerComparison(const Tolerance& tolerance, size_t shown) : tolerance_(tolerance), shown_(shown) {}

void AnswerComparison::compare(const AnswerLine& line, const CallAnswer got[2], const std::string& setting)
{
    bool logbeta_moved = false;
    for (int f = 0; f < 2; ++f) {
        ++calls_[f];
        const CallAnswer& expected = line.answers[f];
        // BETA is e to LOGBETA's power: it moves with it, and only then.
        const bool log_may_move = tolerance_.x87_log && (f == 0 || logbeta_moved);
        // Exact and one-ulp matches are tried first, so a call is only ever taken as moved when
        // nothing stricter fits.
        if (got[f] == expected) {
            ++exact_;
        } else if (tolerance_.one_ulp[f] && differs_by_one_ulp(expected, got[f])) {
            ++within_ulp_[f];
        } else if (log_may_move && same_but_result(expected, got[f])) {
            // Only LOGBETA's move allows BETA to move. When f is 1 the value is never read again.
            logbeta_moved = f == 0;
            moved_by_log_.push_back({f, &line, setting, got[f]});
        } else {
            add_difference({f, &line, setting, got[f]});
        }
    }
}

void AnswerComparison::add_difference(const CallDifference& difference)
{
    ++differing_;
    // `differing_` counts past `shown_`, while the kept list stops growing.
    if (differences_.size() < shown_)
        differences_.push_back(difference);
}

void AnswerComparison::finish()
{
    // The limit is the larger of 4 and calls/500. At 1,000,000 calls the limit is 2000, so 2001
    // moved calls all become differences. At 1000 calls the limit is 4.
    if (moved_by_log_.size() <= std::max<size_t>(4, calls() / 500))
        return;
    for (const CallDifference& d : moved_by_log_)
        add_difference(d);
    // Clearing makes moved_count report 0 afterwards, and a second finish adds nothing.
    moved_by_log_.clear();
}

size_t AnswerComparison::moved_count(int function) const
{
    return static_cast<size_t>(std::count_if(moved_by_log_.begin(), moved_by_log_.end(),
                                             [function](const CallDifference& d) { return d.function == function; }));
}

}  // namespace hostkit
