// The registration handler: answers which functions the module provides
// and where their callbacks are, each time in a fresh block from the host's
// allocator that belongs to the host from then on.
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

mcn_block* mcn_make_block(const mcn_word* payload, size_t words)
{
    mcn_block* block = allocate_block(static_cast<uint32_t>(sizeof(mcn_word) * (words + 1)));
    if (block != nullptr) {
        // The header word holds the count in both kinds of block, so the
        // host is never handed a word the module did not write.
        block[0] = module_function_count;
        for (size_t i = 0; i < words; ++i)
            block[i + 1] = payload[i];
    }
    return block;
}

mcn_block* MCN_CDECL mcn_handler(int32_t kind)
{
    switch (kind) {
    case MCN_QUERY_FUNCTIONS: {
        const mcn_word table = reinterpret_cast<mcn_word>(mcn_function_entry.data());
        return mcn_make_block(&table, 1);
    }
    case MCN_QUERY_CALLBACKS: {
        mcn_word callbacks[module_function_count];
        for (size_t i = 0; i < module_function_count; ++i)
            callbacks[i] = reinterpret_cast<mcn_word>(module_functions[i].callback);
        return mcn_make_block(callbacks, module_function_count);
    }
    default:
        return nullptr;
    }
}

}
