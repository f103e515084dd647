/*
 * Fills and empties a reusable playlist entry whose strings and attribute slots are recycled
 * rather than freed.
 */
#include "parsers/m3u_entry.h"

namespace catalog::parsers {

void AttributeList::set(std::string_view name, std::string_view value) {
  for (size_t i = 0; i < used_; ++i) {
    if (slots_[i].name == name) {
      slots_[i].value.assign(value);
      return;
    }
  }
  // After a clear, slots past `used_` still hold old text; assign overwrites both strings, so
  // nothing stale shows.
  if (used_ == slots_.size()) slots_.emplace_back();
  M3uAttribute& slot = slots_[used_++];
  slot.name.assign(name);
  slot.value.assign(value);
}

const std::string* AttributeList::find(std::string_view name) const {
  // Stops at `used_`, since later slots are leftovers.
  for (size_t i = 0; i < used_; ++i) {
    if (slots_[i].name == name) return &slots_[i].value;
  }
  return nullptr;
}

void M3uEntry::clear() {
  id.clear();
  name.clear();
  url.clear();
  logo.clear();
  group.clear();
  tvg_id.clear();
  tvg_name.clear();
  channel_number.clear();
  extra_attributes.clear();
}

}  // namespace catalog::parsers
