/*
 * Backs the allocator that module code calls. The static allocate recovers its object from the
 * Record it is handed, and grant decides, logs and fills each block. Granted blocks stay in live_
 * until release or the destructor frees them.
 */
#include "hostkit/recording_allocator.h"

#include <stdlib.h>
#include <string.h>

namespace hostkit {

// abi is Record's first member, so the pointer the module passes back is cast to Record to reach
// owner.
RecordingAllocator::RecordingAllocator() : record_{{&RecordingAllocator::allocate}, this} {}

RecordingAllocator::~RecordingAllocator()
{
    for (void* block : live_)
        free(block);
}

void RecordingAllocator::fail_always()
{
    fail_always_ = true;
}

void RecordingAllocator::fail_on_call(size_t n)
{
    fail_always_ = false;
    fail_on_call_ = n;
}

void RecordingAllocator::never_fail()
{
    fail_always_ = false;
    fail_on_call_ = 0;
}

void RecordingAllocator::release(void* block)
{
    if (block != nullptr && live_.erase(block) != 0)
        free(block);
}

void* MCN_CDECL RecordingAllocator::allocate(mcn_allocator* self, uint32_t size, uint32_t flags)
{
    // Called from module code, which cannot pass an exception on.
    try {
        return reinterpret_cast<Record*>(self)->owner->grant(self, size, flags);
    } catch (...) {
        return nullptr;
    }
}

void* RecordingAllocator::grant(const void* self, uint32_t size, uint32_t flags)
{
    // calls_.size() + 1 is this request's 1-based number, so fail_on_call(3) refuses the third
    // logged request; with fail_on_call_ at 0, no request matches.
    const bool refuse = fail_always_ || calls_.size() + 1 == fail_on_call_;
    calls_.push_back({self, size, flags, !refuse});
    if (refuse)
        return nullptr;
    // A zero-size request still gets a one-byte block.
    void* block = malloc(size != 0 ? size : 1);
    if (block == nullptr) {
        calls_.back().granted = false;
        return nullptr;
    }
    memset(block, kFillByte, size);
    live_.insert(block);
    return block;
}

}  // namespace hostkit
