// The registration handler: answers which functions the module provides
// and where their callbacks are, each time in a fresh block from the host's
// allocator that belongs to the host from then on.
#include "functions/callbacks.h"
#include "host/module_host.h"
#include "host/service_stubs.h"

namespace {

// One allocation from the host; on failure, one error report and null.
mcn_block* allocate_block(uint32_t size)
{
    mcn_allocator* allocator = module_host->allocator;
    void* block = allocator->mcn_alloc(allocator, size, MCN_ALLOC_FLAGS);
    if (block == nullptr) {
        host_raise_error(MCN_ERR_ALLOC, 0);
        return nullptr;
    }
    return static_cast<mcn_block*>(block);
}

}  // namespace

extern "C" {

mcn_block* mcn_make_block(int32_t kind, int32_t count, const mcn_function_record* functions,
                          const mcn_callback* callbacks)
{
    if (kind == MCN_QUERY_FUNCTIONS) {
        mcn_block* block = allocate_block(2 * sizeof(mcn_word));
        if (block != nullptr) {
            block[0] = static_cast<mcn_word>(count);
            block[1] = reinterpret_cast<mcn_word>(functions);
        }
        return block;
    }
    if (kind == MCN_QUERY_CALLBACKS) {
        mcn_block* block = allocate_block(static_cast<uint32_t>(sizeof(mcn_word) * (count + 1)));
        if (block != nullptr) {
            // The header word holds the count here too, so the host is
            // never handed a word the module did not write.
            block[0] = static_cast<mcn_word>(count);
            for (int32_t i = 0; i < count; ++i)
                block[i + 1] = reinterpret_cast<mcn_word>(callbacks[i]);
        }
        return block;
    }
    return nullptr;
}

mcn_block* MCN_CDECL mcn_handler(int32_t kind)
{
    switch (kind) {
    case MCN_QUERY_FUNCTIONS:
        return mcn_make_block(MCN_QUERY_FUNCTIONS, 2, mcn_function_entry, nullptr);
    case MCN_QUERY_CALLBACKS: {
        const mcn_callback callbacks[2] = {logbeta_call, beta_call};
        return mcn_make_block(MCN_QUERY_CALLBACKS, 2, nullptr, callbacks);
    }
    default:
        return nullptr;
    }
}

}
