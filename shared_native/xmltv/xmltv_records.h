#pragma once
// The records that the XMLTV readers hand to their callers. Plain values:
// every text is owned UTF-8 of any length, empty when absent; times are
// signed Unix seconds (UTC), 0 or less meaning no valid time.

#include <cstdint>
#include <string>

namespace catalog::xmltv {

struct XmltvChannelInfo {
  std::string id;
  std::string name;  // display name
  std::string icon;  // icon URL
};

struct XmltvProgrammeRecord {
  std::string channel;
  int64_t start = 0;
  int64_t stop = 0;
  std::string title;
  std::string description;
  std::string category;
  std::string icon;
  std::string episode;
  // Second copies of channel, start and stop, set by the streaming readers;
  // the guide store's flush writes these.
  std::string event_channel;
  int64_t event_start = 0;
  int64_t event_stop = 0;
};

struct XmltvChannelRecord {
  std::string id;
  XmltvChannelInfo info;
};

}  // namespace catalog::xmltv
