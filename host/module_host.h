// The module's one piece of mutable state: the host context it was handed.
#pragma once

#include "host/function_table.h"
#include "host/mcn_abi.h"

// The export itself: on ELF by visibility (the rest is hidden), on Windows
// by the module definition file.
#if defined(_WIN32)
#define MCN_EXPORT
#else
#define MCN_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

// Set by mcn_main before the host uses any other entry; read everywhere else.
extern mcn_host* module_host;

// The exported entry point: remembers the host, returns the image record.
MCN_EXPORT const mcn_image_info_record* MCN_CDECL
mcn_main(mcn_host* host, uint32_t unused);

// The registration handler, and the block builder it uses for both kinds:
// the count of functions, then `words` words of payload.
mcn_block* MCN_CDECL mcn_handler(int32_t kind);
mcn_block* mcn_make_block(const mcn_word* payload, size_t words);

// The static records, in writable data at fixed addresses.
extern mcn_image_info_record mcn_image_info;
extern const mcn_module_record* mcn_module_list[MCN_MODULE_LIST_SLOTS];
extern mcn_module_record mcn_module_entry;
extern module_function_records mcn_function_entry;

}
