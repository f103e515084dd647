#pragma once
// A value of the standard message codec, the vocabulary that the host and the
// UI code exchange on every channel.
//
// Values own their contents; copying a value copies the whole tree. Maps keep
// the order in which entries were added, because the wire form writes entries
// in that order and peers may read them in it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace toolkit::codec {

class EncodableValue;
using EncodableList = std::vector<EncodableValue>;

// Map with arbitrary value keys in insertion order. Lookups by text key are what
// every channel handler needs; they are linear, which suits maps of a few dozen
// entries.
class EncodableMap {
 public:
  EncodableMap() = default;
  EncodableMap(std::initializer_list<std::pair<EncodableValue, EncodableValue>> entries);

  // Adds an entry; an existing entry with an equal key is replaced in place.
  void set(EncodableValue key, EncodableValue value);
  // The value of the entry whose key is the text `key`, or null when absent.
  const EncodableValue* find(std::string_view key) const;

  // Defined below, once EncodableValue is complete (clang's reading of the
  // standard library asks for it when these are instantiated).
  size_t size() const;
  bool empty() const;
  const std::vector<std::pair<EncodableValue, EncodableValue>>& entries() const { return entries_; }
  bool operator==(const EncodableMap& other) const;

 private:
  std::vector<std::pair<EncodableValue, EncodableValue>> entries_;
};

using EncodableVariant =
    std::variant<std::monostate, bool, int32_t, int64_t, double, std::string, std::vector<uint8_t>,
                 std::vector<int32_t>, std::vector<int64_t>, std::vector<double>, EncodableList,
                 EncodableMap, std::vector<float>>;

class EncodableValue : public EncodableVariant {
 public:
  using EncodableVariant::EncodableVariant;
  EncodableValue() = default;
  // Text literals are texts, never booleans.
  EncodableValue(const char* text) : EncodableVariant(std::string(text)) {}

  bool is_null() const { return std::holds_alternative<std::monostate>(*this); }
  template <typename T>
  bool is() const { return std::holds_alternative<T>(*this); }
  template <typename T>
  const T* get_if() const { return std::get_if<T>(this); }
  template <typename T>
  const T& as() const { return std::get<T>(*this); }
};

inline size_t EncodableMap::size() const { return entries_.size(); }
inline bool EncodableMap::empty() const { return entries_.empty(); }

inline bool operator==(const EncodableValue& a, const EncodableValue& b) {
  return static_cast<const EncodableVariant&>(a) == static_cast<const EncodableVariant&>(b);
}

// A short readable form for logs and test failure messages (not a wire form).
std::string describe(const EncodableValue& value);

}  // namespace toolkit::codec
