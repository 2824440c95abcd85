/* The binary face between the host analytics system and a function module.
 *
 * Every record here has the host's 32-bit x86 layout: 4-byte addresses,
 * little-endian integers, cdecl calls.  On x86-64 the field order stays
 * and each address widens to 8 bytes, naturally aligned (docs/abi.md has
 * both layouts).  The offsets are pinned below, per platform.
 *
 * Plain C, so that a host in any language can take it as it is. */
#ifndef TOVANMOD_MCN_ABI_H
#define TOVANMOD_MCN_ABI_H

#include <stddef.h>
#include <stdint.h>

/* MCN_MISSING_VALUE_BITS, the missing value the host passes and reads
 * back, in a header of its own that the numerics take too. */
#include "numerics/missing_value.h"

#if defined(__i386__)
#define MCN_CDECL __attribute__((cdecl))
#else
#define MCN_CDECL
#endif

#ifdef __cplusplus
#define MCN_STATIC_ASSERT(c, m) static_assert(c, m)
extern "C" {
#else
#define MCN_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif

/* Handler kinds, status, flags and numbers shared with the host. */
#define MCN_QUERY_FUNCTIONS 1
#define MCN_QUERY_CALLBACKS 2
#define MCN_RC_INVALID 120836 /* 0x1D804 */
#define MCN_ARG_INVALID 0x01
#define MCN_ALLOC_FLAGS 0x2006u
#define MCN_ERR_ALLOC 1016
#define MCN_SERVICE_GROUP_ERRORS 30
#define MCN_SERVICE_RAISE_ERROR 4

#define MCN_IMAGE_MARKER "ZEP_Image_Information="
#define MCN_IMAGE_MAGIC 0xB0BDEBEDu
#define MCN_MODULE_LIST_SLOTS 8

/* ---- What the module uses of the host --------------------------------- */

typedef struct mcn_allocator mcn_allocator;

/* Returns a writable block of at least `size` bytes, or null. */
typedef void*(MCN_CDECL* mcn_alloc_fn)(mcn_allocator* self, uint32_t size, uint32_t flags);

struct mcn_allocator {
    mcn_alloc_fn mcn_alloc;
};

/* A host service routine, reached by group and routine number. */
typedef void (*mcn_service_fn)(void);
typedef int32_t(MCN_CDECL* mcn_raise_error_fn)(int32_t code, int32_t word);

typedef struct mcn_host_constants {
    unsigned char host_fields[0x170];
    double invalid_result; /* stored as the result of every rejected call */
} mcn_host_constants;

typedef struct mcn_host {
    const mcn_service_fn* const* service_table; /* [group][routine] */
    uint8_t* service_flags;                     /* one byte per group */
    void* host_fields[7];
    mcn_host_constants* constants;
    mcn_allocator* allocator;
} mcn_host;

/* ---- Static records the module describes itself with ------------------- */

/* A host-allocated array of words: a header word, then the payload. */
typedef uintptr_t mcn_word;
typedef mcn_word mcn_block;

typedef mcn_block*(MCN_CDECL* mcn_handler_fn)(int32_t kind);

/* Fields named host_... hold values whose meaning is the host's: the
 * module writes the values the host expects and never reads them. */

typedef struct mcn_function_record {
    char name[24]; /* upper case, as the expression language spells it */
    uint16_t min_args;
    uint16_t max_args;
    uint32_t host_words[3]; /* 0x42, 0, 9 */
} mcn_function_record;

typedef struct mcn_module_record {
    uint16_t host_head[2];       /* 0, 0xFFFF */
    uint32_t host_words[2];      /* 0x400, 0x400 */
    char name[12];
    mcn_handler_fn handler;
    uint32_t host_tail[4];       /* 1, 0x25D3, 0x02019FE6, 0xF */
} mcn_module_record;

typedef struct mcn_image_info_record {
    char marker[24]; /* MCN_IMAGE_MARKER and two zero bytes */
    uint32_t magic;  /* MCN_IMAGE_MAGIC */
    uint32_t host_word; /* 8 */
    char version_text[6];
    char release_text[20];
    char build_date[26]; /* "Dec 14 2026" */
    const mcn_module_record* const* module_list;
    const char* copyright;
    char host_tail[4]; /* "001" */
} mcn_image_info_record;

/* ---- One evaluation ---------------------------------------------------- */

typedef struct mcn_arg {
    uint8_t host_0;
    uint8_t flags; /* MCN_ARG_INVALID marks the argument that failed */
    uint16_t host_2;
    const double* value;
} mcn_arg;

typedef struct mcn_call {
    uint8_t host_header[20];
    mcn_arg args[2];
} mcn_call;

typedef int32_t(MCN_CDECL* mcn_callback)(mcn_call* call, double* result);

/* The one exported entry point. */
typedef const mcn_image_info_record*(MCN_CDECL* mcn_main_fn)(mcn_host* host, uint32_t unused);

/* ---- Layout, pinned ---------------------------------------------------- */

/* Where a field lies after an address, its offset on each platform: the
 * host's own 32-bit layout first, then x86-64 with 8-byte addresses,
 * aligned. */
#if defined(__i386__)
#define MCN_LAYOUT(i386, x86_64) (i386)
#elif defined(__x86_64__)
#define MCN_LAYOUT(i386, x86_64) (x86_64)
#else
#error "unknown platform: pin the layout of the host records for it first"
#endif

#define MCN_ASSERT_AT(type, field, offset) \
    MCN_STATIC_ASSERT(offsetof(type, field) == (offset), #type "." #field " must lie at " #offset)
#define MCN_ASSERT_SIZE(type, size) MCN_STATIC_ASSERT(sizeof(type) == (size), #type " must be " #size " bytes")

MCN_ASSERT_AT(mcn_host, service_table, 0x00);
MCN_ASSERT_AT(mcn_host, service_flags, MCN_LAYOUT(0x04, 0x08));
MCN_ASSERT_AT(mcn_host, constants, MCN_LAYOUT(0x24, 0x48));
MCN_ASSERT_AT(mcn_host, allocator, MCN_LAYOUT(0x28, 0x50));
MCN_ASSERT_AT(mcn_host_constants, invalid_result, 0x170);

MCN_ASSERT_AT(mcn_function_record, min_args, 24);
MCN_ASSERT_AT(mcn_function_record, max_args, 26);
MCN_ASSERT_AT(mcn_function_record, host_words, 28);
MCN_ASSERT_SIZE(mcn_function_record, 40);

MCN_ASSERT_AT(mcn_module_record, host_head, 0);
MCN_ASSERT_AT(mcn_module_record, host_words, 4);
MCN_ASSERT_AT(mcn_module_record, name, 12);
MCN_ASSERT_AT(mcn_module_record, handler, 24);
MCN_ASSERT_AT(mcn_module_record, host_tail, MCN_LAYOUT(28, 32));
MCN_ASSERT_SIZE(mcn_module_record, MCN_LAYOUT(44, 48));

MCN_ASSERT_AT(mcn_image_info_record, magic, 24);
MCN_ASSERT_AT(mcn_image_info_record, host_word, 28);
MCN_ASSERT_AT(mcn_image_info_record, version_text, 32);
MCN_ASSERT_AT(mcn_image_info_record, release_text, 38);
MCN_ASSERT_AT(mcn_image_info_record, build_date, 58);
MCN_ASSERT_AT(mcn_image_info_record, module_list, MCN_LAYOUT(84, 88));
MCN_ASSERT_AT(mcn_image_info_record, copyright, MCN_LAYOUT(88, 96));
MCN_ASSERT_AT(mcn_image_info_record, host_tail, MCN_LAYOUT(92, 104));
MCN_ASSERT_SIZE(mcn_image_info_record, MCN_LAYOUT(96, 112));

MCN_ASSERT_AT(mcn_arg, flags, 1);
MCN_ASSERT_AT(mcn_arg, value, MCN_LAYOUT(4, 8));
MCN_ASSERT_SIZE(mcn_arg, MCN_LAYOUT(8, 16));
MCN_ASSERT_AT(mcn_call, args, MCN_LAYOUT(0x14, 0x18));
MCN_ASSERT_SIZE(mcn_word, MCN_LAYOUT(4, 8));

#ifdef __cplusplus
}
#endif

#endif /* TOVANMOD_MCN_ABI_H */
