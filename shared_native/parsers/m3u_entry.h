#pragma once
// One playlist entry as the #EXTINF reader fills it, in two forms:
//  - M3uEntry owns its texts. It is meant to be reused: clear() keeps the
//    capacity of the texts and of the attribute slots, so a reader that keeps
//    one pending entry for a whole playlist stops allocating once its fields
//    have grown to the longest values seen.
//  - M3uEntryView holds views into the playlist text (and into its own small
//    buffers for a derived id or a resolved URL). It suits a playlist held
//    whole in memory, which must outlive the entry; it copies nothing.
// Not thread-safe; one owner at a time.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace catalog::parsers {

inline void assign_text(std::string& field, std::string_view value) { field.assign(value); }
inline void assign_text(std::string_view& field, std::string_view value) { field = value; }

template <typename Text>
struct BasicM3uAttribute {
  Text name;
  Text value;
};

// Attributes that have no field of their own, in first-seen order. Setting a
// name that is already present replaces its value.
template <typename Text>
class BasicAttributeList {
 public:
  using Attribute = BasicM3uAttribute<Text>;

  void set(std::string_view name, std::string_view value) {
    for (size_t i = 0; i < used_; ++i) {
      if (slots_[i].name == name) {
        assign_text(slots_[i].value, value);
        return;
      }
    }
    if (used_ == slots_.size()) slots_.emplace_back();
    Attribute& slot = slots_[used_++];
    assign_text(slot.name, name);
    assign_text(slot.value, value);
  }
  // Empties the list; the slots keep their capacity.
  void clear() { used_ = 0; }

  size_t size() const { return used_; }
  bool empty() const { return used_ == 0; }
  const Attribute* begin() const { return slots_.data(); }
  const Attribute* end() const { return slots_.data() + used_; }
  // The value of `name`, or null when absent.
  const Text* find(std::string_view name) const {
    for (size_t i = 0; i < used_; ++i) {
      if (slots_[i].name == name) return &slots_[i].value;
    }
    return nullptr;
  }

 private:
  std::vector<Attribute> slots_;
  size_t used_ = 0;
};

template <typename Text>
struct BasicM3uEntry {
  Text id;
  Text name;
  Text url;
  Text logo;
  Text group;
  Text tvg_id;
  Text tvg_name;
  Text channel_number;
  BasicAttributeList<Text> extra_attributes;

  void clear() {
    for (Text* field : {&id, &name, &url, &logo, &group, &tvg_id, &tvg_name, &channel_number}) *field = Text();
    extra_attributes.clear();
  }
};

using M3uAttribute = BasicM3uAttribute<std::string>;
using AttributeList = BasicAttributeList<std::string>;

struct M3uEntry : BasicM3uEntry<std::string> {
  void clear() {
    for (std::string* field : {&id, &name, &url, &logo, &group, &tvg_id, &tvg_name, &channel_number}) field->clear();
    extra_attributes.clear();
  }
};

struct M3uEntryView : BasicM3uEntry<std::string_view> {
  char id_digits[16] = {};   // `id` points here when it is a derived hash
  std::string resolved_url;  // `url` points here when it was resolved
};

}  // namespace catalog::parsers
