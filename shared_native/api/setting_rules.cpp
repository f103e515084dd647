/*
 * Decides which settings may be written and whether a JSON value fits the one it is meant for. One
 * table holds a rule per key, and both public functions look keys up there, so a key is writable
 * exactly when check_setting has a rule for it. The rule's kind picks the JSON type, the limits
 * and the member of SettingValue that is filled; a refusal carries no value, only a text that
 * starts with the key.
 */
#include "api/setting_rules.h"

#include <array>
#include <cmath>
#include <cstdio>

#include "api/input_rules.h"
#include "ingest/plain_name.h"

namespace catalog::api {

namespace {

using Kind = SettingValue::Kind;

// Both bounds are inclusive. Flags use neither the bounds nor max_chars.
struct Rule {
  std::string_view key;
  Kind kind;
  double minimum = 0;  // integers and numbers
  double maximum = 0;
  std::size_t max_chars = 0;  // texts
};

// A double, so that 30 days, 2592000000 ms, does not overflow a 32-bit int.
constexpr double kDayMs = 86400000.0;

// The array size has to follow the rows: with fewer than 21, the leftover entries would have an
// empty key, which rule_of would then match.
constexpr std::array<Rule, 21> kRules = {{
    {"video_player_choice", Kind::kText, 0, 0, 100},
    {"update_channel", Kind::kText, 0, 0, 100},
    {"user_agent", Kind::kText, 0, 0, 500},
    {"aspect_ratio", Kind::kNumber, 0.1, 10},
    {"current_theme_name", Kind::kText, 0, 0, 100},
    {"experimental", Kind::kFlag},
    {"allow_pip_mode", Kind::kFlag},
    {"network_cache_duration_ms", Kind::kInteger, 0, 600000},
    {"guide_update_interval_ms", Kind::kInteger, 60000, 30 * kDayMs},
    {"force_landscape_mode", Kind::kFlag},
    {"error_reporting_enabled", Kind::kFlag},
    {"default_audio_language", Kind::kText, 0, 0, 100},
    {"default_subtitle_language", Kind::kText, 0, 0, 100},
    {"web_server_port", Kind::kInteger, 1, 65535},
    {"web_server_password", Kind::kText, 0, 0, 64},
    {"webServerPassword", Kind::kText, 0, 0, 64},
    {"prefer_high_quality_streams", Kind::kFlag},
    {"channels_processing_interval_ms", Kind::kInteger, 0, kDayMs},
    {"vod_processing_interval_ms", Kind::kInteger, 0, kDayMs},
    {"series_processing_interval_ms", Kind::kInteger, 0, kDayMs},
    {"epg_processing_interval_ms", Kind::kInteger, 0, kDayMs},
}};

const Rule* rule_of(std::string_view key) {
  for (const Rule& rule : kRules) {
    if (rule.key == key) return &rule;
  }
  return nullptr;
}

// Fifteen significant digits keep 2592000000 free of an exponent and print 0.1 as "0.1".
std::string range_text(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.15g", value);
  return buffer;
}

SettingCheck refuse(std::string_view key, const std::string& what) { return {std::nullopt, std::string(key) + what}; }

}  // namespace

bool is_writable_setting(std::string_view key) { return rule_of(key) != nullptr; }

SettingCheck check_setting(std::string_view key, const simdjson::dom::element& value) {
  const Rule* rule = rule_of(key);
  if (!rule) return refuse(key, " cannot be written");
  SettingValue out;
  out.kind = rule->kind;
  switch (rule->kind) {
    case Kind::kText: {
      std::string_view text;
      if (value.get(text) != simdjson::SUCCESS || !plain_text_ok(text, rule->max_chars, true)) {
        return refuse(key, " must be a string of at most " + std::to_string(rule->max_chars) +
                               " characters without control characters");
      }
      // Bidirectional controls would reorder the text drawn after the value;
      // a secret is kept as typed.
      out.text = key.find("password") == std::string_view::npos ? content::without_bidi_controls(text)
                                                                : std::string(text);
      return {out, {}};
    }
    case Kind::kFlag:
      // Only a JSON true or false passes; 1 and "true" are refused.
      if (value.get(out.flag) != simdjson::SUCCESS) return refuse(key, " must be true or false");
      return {out, {}};
    case Kind::kInteger: {
      const std::string range = " must be a whole number from " + range_text(rule->minimum) + " to " +
                                range_text(rule->maximum);
      // For a port, 8080 passes, while 8080.0 and "8080" are refused for their type before the
      // range is looked at.
      if (!value.is_int64() || value.get(out.integer) != simdjson::SUCCESS) return refuse(key, range);
      if (static_cast<double>(out.integer) < rule->minimum || static_cast<double>(out.integer) > rule->maximum) {
        return refuse(key, range);
      }
      return {out, {}};
    }
    case Kind::kNumber: {
      double number = 0;
      const std::string range = " must be a number from " + range_text(rule->minimum) + " to " +
                                range_text(rule->maximum);
      if (value.is_int64()) {
        number = static_cast<double>(value.get_int64().value());
      } else if (value.get(number) != simdjson::SUCCESS) {
        return refuse(key, range);
      }
      // NaN makes both range comparisons false and would slip through them, hence the separate
      // test for a finite number.
      if (!std::isfinite(number) || number < rule->minimum || number > rule->maximum) return refuse(key, range);
      // A number is handed on as text, not in a numeric member: 1.50 becomes "1.5", and digits
      // past the fifteenth are rounded away.
      out.text = range_text(number);
      return {out, {}};
    }
  }
  // Each kind returns inside the switch, so this is reached only by a kind value outside the enum.
  return refuse(key, " cannot be written");
}

}  // namespace catalog::api
