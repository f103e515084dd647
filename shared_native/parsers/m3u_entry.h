#pragma once
// One playlist entry as the #EXTINF reader fills it.
//
// The record is meant to be reused: clear() empties every field but keeps the
// capacity of the texts and of the attribute slots, so a reader that keeps one
// pending entry for a whole playlist stops allocating once its fields have
// grown to the longest values seen. Not thread-safe; one owner at a time.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace catalog::parsers {

struct M3uAttribute {
  std::string name;
  std::string value;
};

// Attributes that have no field of their own, in first-seen order. Setting a
// name that is already present replaces its value.
class AttributeList {
 public:
  void set(std::string_view name, std::string_view value);
  // Empties the list; the slots and their texts keep their capacity.
  void clear() { used_ = 0; }

  size_t size() const { return used_; }
  bool empty() const { return used_ == 0; }
  const M3uAttribute* begin() const { return slots_.data(); }
  const M3uAttribute* end() const { return slots_.data() + used_; }
  // The value of `name`, or null when absent.
  const std::string* find(std::string_view name) const;

 private:
  std::vector<M3uAttribute> slots_;
  size_t used_ = 0;
};

struct M3uEntry {
  std::string id;
  std::string name;
  std::string url;
  std::string logo;
  std::string group;
  std::string tvg_id;
  std::string tvg_name;
  std::string channel_number;
  AttributeList extra_attributes;

  void clear();
};

}  // namespace catalog::parsers
