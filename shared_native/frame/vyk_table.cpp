// The table itself and vyk_entry.
#include <cstdio>

#include "frame/version.h"
#include "frame/vyk_functions.h"

namespace {

const VykApi kTable = {
    VYK_ABI_VERSION,
#define VYK_VOID
#define VYK_SLOT(index, name, ret, params, fail) &::name,
#define VYK_EMPTY(index) nullptr,
#define VYK_ALIAS(index, name, target, ret, params) &::target,
#include "frame/vyk_slots.def"
#undef VYK_SLOT
#undef VYK_EMPTY
#undef VYK_ALIAS
#undef VYK_VOID
};

}  // namespace

extern "C" int32_t vyk_entry(uint32_t abi_version, const VykApi** out) {
  if (!out) return -2;
  if (abi_version != VYK_ABI_VERSION) return -1;
  std::printf("[vyk_api] ABI version check: requested=%u current=%u\n", abi_version, VYK_ABI_VERSION);
  std::printf("[vyk_api] VykApi struct size: %zu\n", sizeof(VykApi));
  std::printf("[vyk_api] offset of catalog_set_encryption_key: %zu\n",
              offsetof(VykApi, catalog_set_encryption_key));
  std::printf("[vyk_api] zenthra version: %s\n", zenthra::kVersion);
  std::fflush(stdout);
  *out = &kTable;
  return 0;
}
