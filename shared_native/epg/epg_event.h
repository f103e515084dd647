#pragma once
// One guide event in memory. Times are signed Unix seconds (UTC); texts are
// empty when absent.

#include <cstdint>
#include <string>

namespace catalog::epg {

struct EpgEvent {
  std::string epg_channel_id;
  int64_t start_sec = 0;
  int64_t end_sec = 0;
  std::string title;
  std::string description;
};

}  // namespace catalog::epg
