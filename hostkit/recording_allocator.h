// The host's allocator record: hands out blocks, keeps a log of every
// request, and can be told to refuse requests.  Every block it grants is
// filled with kFillByte, so that a word the module leaves unwritten shows.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <set>
#include <vector>

#include "host/mcn_abi.h"

namespace hostkit {

struct AllocationCall {
    const void* self;  // the allocator record the module passed
    uint32_t size;
    uint32_t flags;
    bool granted;
};

class RecordingAllocator {
public:
    static constexpr uint8_t kFillByte = 0xA5;

    RecordingAllocator();
    ~RecordingAllocator();  // frees what the host never released
    RecordingAllocator(const RecordingAllocator&) = delete;
    RecordingAllocator& operator=(const RecordingAllocator&) = delete;

    // The record a module sees through mcn_host.allocator.
    mcn_allocator* record() { return &record_.abi; }

    void fail_always();
    // Refuses the n-th request (1-based, counting every request so far).
    void fail_on_call(size_t n);
    void never_fail();

    const std::vector<AllocationCall>& calls() const { return calls_; }
    void clear_calls() { calls_.clear(); }

    // Gives back a block the module handed over; null is ignored.
    void release(void* block);
    size_t live_blocks() const { return live_.size(); }

private:
    // The module's view; `owner` lets the static routine find its object.
    struct Record {
        mcn_allocator abi;
        RecordingAllocator* owner;
    };

    static void* MCN_CDECL allocate(mcn_allocator* self, uint32_t size, uint32_t flags);
    void* grant(const void* self, uint32_t size, uint32_t flags);

    Record record_;
    std::vector<AllocationCall> calls_;
    std::set<void*> live_;
    bool fail_always_ = false;
    size_t fail_on_call_ = 0;  // 0: no particular call fails
};

}  // namespace hostkit
