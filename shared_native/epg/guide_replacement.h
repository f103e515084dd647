#pragma once
// Scope of an import that replaces the whole guide: the batch opens first,
// the old events and the full-text index are emptied inside it and threshold
// commits are held back, so the new guide becomes visible only when the
// import commits, and a failure rolls back to the old guide.
// Used under the store's import_mutex.

#include "epg/epg_store.h"

namespace catalog::epg {

class GuideReplacement {
 public:
  // With `active` false nothing happens.
  GuideReplacement(EpgStore& store, bool active);
  ~GuideReplacement();
  GuideReplacement(const GuideReplacement&) = delete;
  GuideReplacement& operator=(const GuideReplacement&) = delete;

 private:
  EpgStore& store_;
  bool active_;
};

}  // namespace catalog::epg
