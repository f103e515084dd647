// The table itself and vyk_entry.
#include <cstddef>
#include <string>

#include "frame/logger.h"
#include "frame/version.h"
#include "frame/vyk_functions.h"

namespace {

// Filled by position: the interface version first, then one entry for each line of the slot list,
// so the list's order decides each slot. An alias stores its target's address and an empty slot
// stores null.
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
  // Tested before the version, so a null out gives -2 even when the version is wrong too.
  if (!out) return -2;
  // On a mismatch *out is left untouched and nothing is logged.
  if (abi_version != VYK_ABI_VERSION) return -1;
  constexpr const char* kComponent = "vyk_api";
  try {
    catalog::log::info("ABI version check: requested=" + std::to_string(abi_version) +
                           " current=" + std::to_string(VYK_ABI_VERSION),
                       kComponent);
    catalog::log::info("VykApi struct size: " + std::to_string(sizeof(VykApi)), kComponent);
    // Logs the layout this library was built with, to compare with a binding's own offsets.
    catalog::log::info("offset of catalog_set_encryption_key: " +
                           std::to_string(offsetof(VykApi, catalog_set_encryption_key)),
                       kComponent);
    catalog::log::info(std::string("zenthra version: ") + zenthra::kVersion, kComponent);
  } catch (...) {
    // A line that could not be written must not keep the caller from its table.
  }
  *out = &kTable;
  return 0;
}
