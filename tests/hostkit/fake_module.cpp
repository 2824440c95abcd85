// Stand-ins for function modules, each built with one FAKE_* definition
// that breaks it in one way (or, with FAKE_HALF, a sound module with a
// one-argument function HALF; FAKE_BIG_BSS and FAKE_BIG_DATA, the same
// holding 4 MiB of zeros, which the file does not hold, or of data,
// which it does; FAKE_PACKED_RELOCATIONS, the same linked with its
// relative relocations packed, CMakeLists.txt says how), to see how the
// host takes them.
#include <stddef.h>
#include <stdint.h>

#include "host/mcn_abi.h"

// Not static, so that the variants that leave a piece out build cleanly;
// hidden all the same, all but what EXPORTED marks.
#ifdef _WIN32
#define EXPORTED __declspec(dllexport)
#else
#define EXPORTED __attribute__((visibility("default")))
#endif

extern "C" {


mcn_host* fake_host = nullptr;

#if defined(FAKE_BIG_BSS)
char big_array[4 << 20];
#elif defined(FAKE_BIG_DATA)
char big_array[4 << 20] = {1};
#endif

int32_t MCN_CDECL half_call(mcn_call* call, double* result)
{
    *result = *call->args[0].value / 2;
    return 0;
}

const mcn_function_record functions[1] = {{"HALF", 1, 1, 0x42, 0, 9}};

mcn_block* host_block(uint32_t words)
{
    mcn_allocator* allocator = fake_host->allocator;
    return static_cast<mcn_block*>(
        allocator->mcn_alloc(allocator, static_cast<uint32_t>(words * sizeof(mcn_word)), MCN_ALLOC_FLAGS));
}

mcn_block* MCN_CDECL handler(int32_t kind)
{
#if defined(FAKE_HANDLER_RETURNS_NULL)
    (void)kind;
    return nullptr;
#else
    mcn_block* block = host_block(2);
    if (block == nullptr)
        return nullptr;
    block[0] = 1;
    block[1] = kind == MCN_QUERY_FUNCTIONS ? reinterpret_cast<mcn_word>(functions)
                                           : reinterpret_cast<mcn_word>(&half_call);
    return block;
#endif
}

mcn_module_record module_record = {
    0, 0xFFFF, 0x400, 0x400, "fake",
#if defined(FAKE_NULL_HANDLER)
    nullptr,
#else
    handler,
#endif
    1, 0x25D3, 0x02019FE6, 0xF,
};

const mcn_module_record* module_list[MCN_MODULE_LIST_SLOTS] = {&module_record};

mcn_image_info_record image = {
#if defined(FAKE_BAD_MARKER)
    "ZEP_Image_Informatio_=",
#else
    MCN_IMAGE_MARKER,
#endif
#if defined(FAKE_BAD_MAGIC)
    0xDEADBEEFu,
#else
    MCN_IMAGE_MAGIC,
#endif
    8, "0.1", "fake-0.1", "Jan  1 2026",
#if defined(FAKE_NULL_MODULE_LIST)
    nullptr,
#else
    module_list,
#endif
    "no one", "001",
};

#if defined(FAKE_NO_ENTRY)
EXPORTED int not_an_entry_point = 1;
#else
EXPORTED const mcn_image_info_record* MCN_CDECL mcn_main(mcn_host* host, uint32_t)
{
    fake_host = host;
#if defined(FAKE_BIG_BSS) || defined(FAKE_BIG_DATA)
    // The array's last byte, read: the whole of it is there.
    *static_cast<volatile char*>(&big_array[sizeof big_array - 1]) += 1;
#endif
#if defined(FAKE_CRASH_IN_MAIN)
    // A wild write, as a damaged module's code makes one.
    int* volatile wild = reinterpret_cast<int*>(static_cast<uintptr_t>(16));
    *wild = 1;
#elif defined(FAKE_HANG_IN_MAIN)
    for (volatile int forever = 1; forever;) {
    }
#endif
#if defined(FAKE_NULL_IMAGE)
    return nullptr;
#else
    return &image;
#endif
}
#endif

}  // extern "C"
