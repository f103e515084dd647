#pragma once
// The core library's only entry point and the layout of its function table.
//
// vyk_entry(24, &table) hands out a pointer to one constant table of 256
// eight-byte slots. Slot 0 holds the interface version as a 64-bit integer;
// slots 1..255 hold C functions in the order of vyk_slots.def, which is the
// single list that the library and every binding are built from. Slot 78 is
// empty; slots 41/42 and 5/233 hold the same function. The caller checks slot
// 255 against VYK_ABI_CANARY and calls zenthra_init (slot 2) before anything
// else.
//
// Strings cross as NUL-terminated UTF-8 owned by the caller. Returned char*
// texts are malloc'd by the library and released with zenthra_free_string;
// returned const char* texts (version, last errors, proxy URL and static root)
// stay owned by the library. A null or negative result means failure and
// zenthra_get_last_error tells why on the calling thread.

#include <stddef.h>
#include <stdint.h>

#include "frame/vyk_types.h"

#define VYK_ABI_VERSION 24u
// Shared build constant; a binding refuses a table whose slot 255 differs.
#define VYK_ABI_CANARY INT64_C(0x5A454E5448524124)

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VykApi {
  int64_t abi_version;
#define VYK_VOID
#define VYK_SLOT(index, name, ret, params, fail) ret(*name) params;
#define VYK_EMPTY(index) const void* empty_slot_##index;
#define VYK_ALIAS(index, name, target, ret, params) ret(*name) params;
#include "frame/vyk_slots.def"
#undef VYK_SLOT
#undef VYK_EMPTY
#undef VYK_ALIAS
#undef VYK_VOID
} VykApi;

// 0 with *out set; -2 when out is null; -1 for any other interface version.
__attribute__((visibility("default"))) int32_t vyk_entry(uint32_t abi_version, const VykApi** out);

#ifdef __cplusplus
}  // extern "C"

static_assert(sizeof(VykApi) == 256 * 8, "the table is 256 slots of 8 bytes");
#define VYK_SLOT(index, name, ret, params, fail) \
  static_assert(offsetof(VykApi, name) == 8 * (index), "slot " #index " out of place");
#define VYK_EMPTY(index) \
  static_assert(offsetof(VykApi, empty_slot_##index) == 8 * (index), "slot " #index " out of place");
#define VYK_ALIAS(index, name, target, ret, params) \
  static_assert(offsetof(VykApi, name) == 8 * (index), "slot " #index " out of place");
#include "frame/vyk_slots.def"
#undef VYK_SLOT
#undef VYK_EMPTY
#undef VYK_ALIAS
#endif
