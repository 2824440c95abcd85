// A host context for tests: it loads the module through the platform's
// loader and records every call the module makes into it.
#pragma once

#include <string>
#include <vector>

#include "host/mcn_abi.h"

struct AllocationCall {
    mcn_allocator* self;
    uint32_t size;
    uint32_t flags;
};

struct RaiseErrorCall {
    int32_t code;
    int32_t word;
};

// The host side of the binary interface.  The first member is the allocator
// record, so the allocator routine finds its host from its own address.
class RecordingHost {
public:
    RecordingHost();
    ~RecordingHost();
    RecordingHost(const RecordingHost&) = delete;
    RecordingHost& operator=(const RecordingHost&) = delete;

    mcn_host* context() { return &host_; }
    void set_invalid_result(double value) { constants_.invalid_result = value; }
    void fail_allocations(bool fail) { fail_allocations_ = fail; }
    // Puts another routine at group 30, routine 4.
    void set_raise_error_routine(mcn_service_fn routine) { group_30_[MCN_SERVICE_RAISE_ERROR] = routine; }

    std::vector<AllocationCall> allocations;
    std::vector<RaiseErrorCall> raised_errors;
    uint8_t service_flags[64];

private:
    static void* MCN_CDECL allocate(mcn_allocator* self, uint32_t size, uint32_t flags);
    static int32_t MCN_CDECL raise_error(int32_t code, int32_t word);

    struct AllocatorRecord {
        mcn_allocator record;
        RecordingHost* owner;
    } allocator_;
    mcn_host host_;
    mcn_host_constants constants_;
    mcn_service_fn group_30_[8];
    const mcn_service_fn* service_table_[64];
    bool fail_allocations_ = false;
    std::vector<void*> blocks_;
};

// The module loaded by path; closed when the object goes.
class LoadedModule {
public:
    explicit LoadedModule(const std::string& path);
    ~LoadedModule();
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    mcn_main_fn main_entry() const { return main_; }
    const std::string& error() const { return error_; }

private:
    void* handle_ = nullptr;
    mcn_main_fn main_ = nullptr;
    std::string error_;
};
