/*
 * Gives EncodableMap its storage rules and writes a value as short, readable text. The map is a
 * sequence of pairs searched from the front, which keeps the order of insertion and asks only for
 * equality of keys, at the cost of a linear search for each set and find. describe picks the text
 * by the type held and calls itself for the items of lists and maps, so nested values come out on
 * one line.
 */
#include "codec/encodable_value.h"

#include <cstdio>

namespace toolkit::codec {

EncodableMap::EncodableMap(std::initializer_list<std::pair<EncodableValue, EncodableValue>> entries) {
  // Goes through set, so a key listed twice keeps its first position and takes the last value.
  for (const auto& entry : entries) set(entry.first, entry.second);
}

void EncodableMap::set(EncodableValue key, EncodableValue value) {
  for (auto& entry : entries_) {
    if (entry.first == key) {
      entry.second = std::move(value);
      return;
    }
  }
  entries_.emplace_back(std::move(key), std::move(value));
}

// Matches string keys only and skips keys of other types; returns null when there is no match. The
// pointer leads into the map's own storage, so don't keep it across a change to the map.
const EncodableValue* EncodableMap::find(std::string_view key) const {
  for (const auto& entry : entries_) {
    if (const auto* text = entry.first.get_if<std::string>(); text && *text == key) return &entry.second;
  }
  return nullptr;
}

// The order counts: maps with the same pairs set in a different order are not equal.
bool EncodableMap::operator==(const EncodableMap& other) const { return entries_ == other.entries_; }

namespace {

// The kind goes in front of the brackets to tell the vector types apart: the 32-bit integers 1 and
// 2 give i32[1,2].
template <typename T>
std::string describe_numbers(const char* kind, const std::vector<T>& items) {
  std::string out = kind;
  out += "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ",";
    out += std::to_string(items[i]);
  }
  return out + "]";
}

}  // namespace

std::string describe(const EncodableValue& value) {
  struct Visitor {
    std::string operator()(std::monostate) const { return "null"; }
    std::string operator()(bool b) const { return b ? "true" : "false"; }
    std::string operator()(int32_t v) const { return std::to_string(v); }
    // The suffix tells a 64-bit 5, written 5L, from a 32-bit 5.
    std::string operator()(int64_t v) const { return std::to_string(v) + "L"; }
    std::string operator()(double v) const {
      char buffer[64];
      // This format keeps six significant digits and drops trailing zeros, so 1234567.0 becomes
      // 1.23457e+06 and 2.0 becomes 2.
      std::snprintf(buffer, sizeof buffer, "%g", v);
      return buffer;
    }
    std::string operator()(const std::string& s) const { return "\"" + s + "\""; }
    std::string operator()(const std::vector<uint8_t>& bytes) const {
      return "bytes(" + std::to_string(bytes.size()) + ")";
    }
    std::string operator()(const std::vector<int32_t>& v) const { return describe_numbers("i32", v); }
    std::string operator()(const std::vector<int64_t>& v) const { return describe_numbers("i64", v); }
    std::string operator()(const std::vector<double>& v) const { return describe_numbers("f64", v); }
    std::string operator()(const std::vector<float>& v) const { return describe_numbers("f32", v); }
    std::string operator()(const EncodableList& list) const {
      std::string out = "[";
      for (size_t i = 0; i < list.size(); ++i) out += (i ? "," : "") + describe(list[i]);
      return out + "]";
    }
    std::string operator()(const EncodableMap& map) const {
      std::string out = "{";
      bool first = true;
      for (const auto& [key, item] : map.entries()) {
        out += (first ? "" : ",") + describe(key) + ":" + describe(item);
        first = false;
      }
      return out + "}";
    }
  };
  return std::visit(Visitor{}, static_cast<const EncodableVariant&>(value));
}

}  // namespace toolkit::codec
