// The context record a host hands to a module's mcn_main, and everything
// it points at: service table, per-group flag bytes, constants record,
// allocator record.  The module keeps its address, so a context neither
// moves nor goes away while a module loaded with it is in use.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <vector>

#include "host/mcn_abi.h"
#include "hostkit/recording_allocator.h"
#include "hostkit/service_table.h"

namespace hostkit {

// One call of service group 30, routine 4.
struct RaisedError {
    int32_t code;
    int32_t word;
};

// A call of a service routine this host does not provide.
struct ServiceSlot {
    int group;
    int routine;
};

class HostContext {
public:
    HostContext();
    HostContext(const HostContext&) = delete;
    HostContext& operator=(const HostContext&) = delete;

    mcn_host* record() { return &host_; }

    // What the module stores as the result of a call it refuses.
    void set_invalid_result(double value);
    double invalid_result() const;

    RecordingAllocator& allocator() { return allocator_; }
    const RecordingAllocator& allocator() const { return allocator_; }

    // The byte the module sets before it enters a routine of `group`.
    uint8_t service_flag(int group) const;
    // Sets every group's byte, 0 or a pattern that shows which bytes the
    // module wrote.
    void fill_service_flags(uint8_t byte);

    // Puts a routine of the caller's into one slot of this context's
    // service table, say group 30 routine 4 in place of the one that
    // records raised errors.
    void replace_service_routine(int group, int routine, mcn_service_fn replacement);

    const std::vector<RaisedError>& raised_errors() const { return raised_errors_; }
    const std::vector<ServiceSlot>& unprovided_services() const { return unprovided_services_; }
    void clear_service_calls();

    // Called for every raised error, after it is recorded (e.g. to print it).
    void set_error_reporter(std::function<void(const RaisedError&)> reporter);

    // While one of these lives, service routines called on this thread
    // are recorded in `context`: the routines get no context of their own.
    class Active {
    public:
        explicit Active(HostContext& context);
        ~Active();
        Active(const Active&) = delete;
        Active& operator=(const Active&) = delete;

    private:
        HostContext* previous_;
    };

    static HostContext* active();

    // For the service routines.
    void record_raised_error(int32_t code, int32_t word) noexcept;
    void record_unprovided_service(int group, int routine) noexcept;

private:
    mcn_host host_{};
    mcn_host_constants constants_{};
    ServiceTable services_;
    uint8_t service_flags_[kServiceGroups] = {};
    RecordingAllocator allocator_;
    std::vector<RaisedError> raised_errors_;
    std::vector<ServiceSlot> unprovided_services_;
    std::function<void(const RaisedError&)> error_reporter_;
};

}  // namespace hostkit
