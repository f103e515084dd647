#pragma once
// Reads the argument map of a main-channel call with the host's rules: a
// missing key or a value of another kind takes the key's default; it is never
// an error by itself. Integers accept 32- and 64-bit integers (the low 32 bits
// count) and reals (truncated toward zero); reals accept both integer kinds.

#include <cstdint>
#include <string>
#include <string_view>

#include "codec/encodable_value.h"

namespace orvel::channel {

class ChannelArguments {
 public:
  // `arguments` must outlive this reader.
  explicit ChannelArguments(const toolkit::codec::EncodableValue& arguments);

  bool is_map() const { return map_ != nullptr; }
  bool has(std::string_view key) const;
  int32_t integer(std::string_view key, int32_t fallback) const;
  bool boolean(std::string_view key, bool fallback) const;
  std::string text(std::string_view key, std::string fallback = {}) const;
  double real(std::string_view key, double fallback) const;

 private:
  const toolkit::codec::EncodableValue* find(std::string_view key) const;
  const toolkit::codec::EncodableMap* map_;
};

}  // namespace orvel::channel
