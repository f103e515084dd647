/*
 * Turns a loosely typed argument value into plain C++ values, with the caller's fallback standing
 * in for whatever cannot be used. The constructor keeps just a pointer to the map inside the
 * value, and the typed readers look their key up through find, so arguments that are not a map
 * read like an empty one.
 */
#include "channel/channel_arguments.h"

#include <cmath>
#include <limits>

namespace orvel::channel {

using toolkit::codec::EncodableMap;
using toolkit::codec::EncodableValue;

ChannelArguments::ChannelArguments(const EncodableValue& arguments) : map_(arguments.get_if<EncodableMap>()) {}

const EncodableValue* ChannelArguments::find(std::string_view key) const {
  return map_ ? map_->find(key) : nullptr;
}

bool ChannelArguments::has(std::string_view key) const { return find(key) != nullptr; }

int32_t ChannelArguments::integer(std::string_view key, int32_t fallback) const {
  const EncodableValue* value = find(key);
  if (!value) return fallback;
  if (const auto* v = value->get_if<int32_t>()) return *v;
  // The step through uint32_t keeps the low 32 bits: 4294967301 (2^32 + 5) reads as 5, not as the
  // fallback.
  if (const auto* v = value->get_if<int64_t>()) return static_cast<int32_t>(static_cast<uint32_t>(*v));
  if (const auto* v = value->get_if<double>()) {
    // Out of range or not a number would be undefined to convert; such a
    // value is as unusable as a missing one.
    double truncated = std::trunc(*v);
    // The range is tested after truncation, so 2147483647.9 passes as 2147483647 while
    // 2147483648.0 takes the fallback.
    if (!std::isfinite(truncated) || truncated < std::numeric_limits<int32_t>::min() ||
        truncated > std::numeric_limits<int32_t>::max())
      return fallback;
    return static_cast<int32_t>(truncated);
  }
  return fallback;
}

bool ChannelArguments::boolean(std::string_view key, bool fallback) const {
  const EncodableValue* value = find(key);
  const auto* v = value ? value->get_if<bool>() : nullptr;
  return v ? *v : fallback;
}

std::string ChannelArguments::text(std::string_view key, std::string fallback) const {
  const EncodableValue* value = find(key);
  const auto* v = value ? value->get_if<std::string>() : nullptr;
  return v ? *v : fallback;
}

double ChannelArguments::real(std::string_view key, double fallback) const {
  const EncodableValue* value = find(key);
  if (!value) return fallback;
  if (const auto* v = value->get_if<double>()) return *v;
  if (const auto* v = value->get_if<int32_t>()) return *v;
  if (const auto* v = value->get_if<int64_t>()) return static_cast<double>(*v);
  return fallback;
}

}  // namespace orvel::channel
