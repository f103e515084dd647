#pragma once
// The core's function table as the UI side sees it.
//
// `ZenthraBindings::open` loads a core library file, asks `vyk_entry` for the
// table of this interface version and proves with slot 255 that both sides
// were built from the same slot list (frame/vyk_slots.def). The table is the
// library's constant data: the bindings never write or free it, and the
// library is never unloaded, so a table pointer stays valid for the process.
//
// Every slot is reached by its typed member (`bindings->catalog_settings_get`),
// so the compiler checks each call against the list the core is built from.
#include <memory>

#include "frame/vyk_api.h"

namespace zenthra {

class ZenthraBindings {
 public:
  // Steps of loading, each failure raised: the platform's dlopen/dlsym text
  // (std::runtime_error), "vyk_entry failed rc=<n>" for a refused version or a
  // null table, the canary mismatch text (ZenthraException). `file_name` goes
  // to dlopen as given, so a bare name is found through the RUNPATH.
  static std::unique_ptr<ZenthraBindings> open(const char* file_name);

  explicit ZenthraBindings(const VykApi* table) : table_(table) {}

  const VykApi* operator->() const { return table_; }
  const VykApi& table() const { return *table_; }

  // Raises ZenthraException when slot 255 does not answer the shared canary.
  void checkCanary() const;

 private:
  const VykApi* table_;
};

}  // namespace zenthra
