/*
 * Builds the host record a module is handed, whose service table, flag bytes, constants and
 * allocator are addresses of this object's own members. Module callbacks append raised errors and
 * calls to unprovided services to two vectors, which clear_service_calls empties. An Active object
 * makes a context the calling thread's current one for its scope, so callbacks can find it through
 * active().
 */
#include "hostkit/host_context.h"

#include <string.h>

#include <limits>
#include <utility>

namespace hostkit {

namespace {

// One per thread, so contexts on different threads stay apart; it is null whenever no Active is
// alive on that thread.
thread_local HostContext* active_context = nullptr;

}  // namespace

HostContext::HostContext()
{
    host_.service_table = services_.record();
    host_.service_flags = service_flags_;
    host_.constants = &constants_;
    host_.allocator = allocator_.record();
    set_invalid_result(std::numeric_limits<double>::quiet_NaN());
}

void HostContext::set_invalid_result(double value)
{
    // By bits, so that any NaN payload reaches the module unchanged.
    memcpy(&constants_.invalid_result, &value, sizeof value);
}

double HostContext::invalid_result() const
{
    double value;
    memcpy(&value, &constants_.invalid_result, sizeof value);
    return value;
}

uint8_t HostContext::service_flag(int group) const
{
    // A group outside the array reads as 0 instead of indexing past it.
    return group >= 0 && group < kServiceGroups ? service_flags_[group] : 0;
}

void HostContext::fill_service_flags(uint8_t byte)
{
    memset(service_flags_, byte, sizeof service_flags_);
}

void HostContext::replace_service_routine(int group, int routine, mcn_service_fn replacement)
{
    services_.replace(group, routine, replacement);
}

void HostContext::clear_service_calls()
{
    raised_errors_.clear();
    unprovided_services_.clear();
}

void HostContext::set_error_reporter(std::function<void(const RaisedError&)> reporter)
{
    error_reporter_ = std::move(reporter);
}

void HostContext::record_raised_error(int32_t code, int32_t word) noexcept
{
    // Runs below module code, which cannot pass an exception on.
    try {
        // An allocation failure or an exception thrown by the reporter is swallowed; the reporter
        // receives the entry just stored.
        raised_errors_.push_back({code, word});
        if (error_reporter_)
            error_reporter_(raised_errors_.back());
    } catch (...) {
    }
}

void HostContext::record_unprovided_service(int group, int routine) noexcept
{
    try {
        // If the push fails, the record is simply dropped.
        unprovided_services_.push_back({group, routine});
    } catch (...) {
    }
}

// Stores the new context and keeps the old one, so nested Actives unwind in order: after A and
// then B, destroying B makes A current again.
HostContext::Active::Active(HostContext& context) : previous_(std::exchange(active_context, &context)) {}

HostContext::Active::~Active()
{
    active_context = previous_;
}

HostContext* HostContext::active()
{
    return active_context;
}

}  // namespace hostkit
