// A core library that refuses the way a wrong build would; the test picks the
// refusal through fake_core_mode before it loads the file.
#include "frame/vyk_api.h"

namespace {
int64_t wrong_canary() { return -0x1234; }
VykApi g_table{};
}  // namespace

extern "C" {
// 0: answers -1 (another interface version); 1: answers 0 with no table;
// 2: a table whose canary differs.
__attribute__((visibility("default"))) int fake_core_mode = 0;

__attribute__((visibility("default"))) int32_t vyk_entry(uint32_t, const VykApi** out) {
  switch (fake_core_mode) {
    case 0: return -1;
    case 1: return 0;
    default:
      g_table.catalog_abi_canary = &wrong_canary;
      *out = &g_table;
      return 0;
  }
}
}
