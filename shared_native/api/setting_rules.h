#pragma once
// The JSON type and range of each setting that POST /api/v1/settings may
// write, and the text the store keeps of a value that fits them.

#include <optional>
#include <string>
#include <string_view>

#include <simdjson.h>

namespace catalog::api {

struct SettingValue {
  enum class Kind { kText, kFlag, kInteger, kNumber } kind = Kind::kText;
  std::string text;
  bool flag = false;
  int64_t integer = 0;
};

// Whether the key is one of the application's own settings, the only ones
// the route writes.
bool is_writable_setting(std::string_view key);

// The value to store, or the refusal naming the key ("web_server_port must
// be a whole number from 1 to 65535"). Only for writable keys.
struct SettingCheck {
  std::optional<SettingValue> value;
  std::string problem;
};
SettingCheck check_setting(std::string_view key, const simdjson::dom::element& value);

}  // namespace catalog::api
