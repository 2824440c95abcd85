// The entry point and the static records the host reads the module from.
// The records are plain data initialised at build time; the module never
// changes them.
#include "host/module_host.h"
#include "tovan_build_date.h"

#ifndef TOVAN_VERSION_TEXT
#error "TOVAN_VERSION_TEXT must come from the build"
#endif
#ifndef TOVAN_RELEASE_TEXT
#error "TOVAN_RELEASE_TEXT must come from the build"
#endif
#ifndef TOVAN_COPYRIGHT_TEXT
#error "TOVAN_COPYRIGHT_TEXT must come from the build"
#endif

static_assert(sizeof(TOVAN_VERSION_TEXT) <= 6, "the version text holds at most 5 characters");
static_assert(sizeof(TOVAN_RELEASE_TEXT) <= 20, "the release text holds at most 19 characters");
static_assert(sizeof(TOVAN_BUILD_DATE) == 12, "the build date reads like \"Dec 14 2026\"");

extern "C" {

mcn_host* module_host = nullptr;

static const char copyright_text[] = TOVAN_COPYRIGHT_TEXT;

module_function_records mcn_function_entry =
    records_of_module_functions(std::make_index_sequence<module_function_count>());

mcn_module_record mcn_module_entry = {
    {0, 0xFFFF}, {0x400, 0x400}, "tovanmod", mcn_handler, {1, 0x25D3, 0x02019FE6, 0xF},
};

const mcn_module_record* mcn_module_list[MCN_MODULE_LIST_SLOTS] = {&mcn_module_entry};

// The build date is SOURCE_DATE_EPOCH's or the commit's, not the clock's,
// so a rebuild of the same sources gives the same bytes.
mcn_image_info_record mcn_image_info = {
    MCN_IMAGE_MARKER,
    MCN_IMAGE_MAGIC,
    8,
    TOVAN_VERSION_TEXT,
    TOVAN_RELEASE_TEXT,
    TOVAN_BUILD_DATE,
    mcn_module_list,
    copyright_text,
    "001",
};

const mcn_image_info_record* MCN_CDECL mcn_main(mcn_host* host, uint32_t)
{
    module_host = host;
    return &mcn_image_info;
}

}
