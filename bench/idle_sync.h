#pragma once
// A sync control that never syncs, for benchmarks that serve the management
// API over a catalogue they generated themselves.
#include "api/management_api.h"

namespace bench {

class IdleSync final : public catalog::api::SyncControl {
 public:
  bool running() const override { return false; }
  void sync(int64_t, bool, Progress) override {}
  uint64_t start_maintenance(Progress) override { return 1; }
  void stop_maintenance(uint64_t) override {}
};

}  // namespace bench
