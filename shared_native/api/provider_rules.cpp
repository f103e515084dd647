/*
 * Checks a provider in two passes that share no state, and words each refusal so that it names the
 * member at fault. The first pass looks at the JSON types of a request body, the second at the
 * values of a filled record, whose type and addresses must already be in canonical form. Both stop
 * at the first problem they meet and return nullopt when they find none.
 */
#include "api/provider_rules.h"

#include <array>
#include <string_view>

#include "api/input_rules.h"
#include "content/provider_kind.h"

namespace catalog::api {

namespace {

constexpr std::array<std::string_view, 9> kTextMembers = {
    "name", "type", "url", "username", "password", "m3u_url", "xmltv_url", "homerun_device_id", "uuid"};
constexpr std::array<std::string_view, 5> kFlagMembers = {"enabled", "epg_enabled", "is_m3u8", "filter_adult",
                                                          "vod_enabled"};
// Account texts and device ids are short in every panel and tuner seen.
constexpr std::size_t kMaxFieldChars = 2048;

}  // namespace

// A null passes for every listed member and a key in no list is passed over, so
// {"name":null,"other":[1]} gives nullopt. The body's own order decides which problem is named
// first.
std::optional<std::string> provider_body_problem(const simdjson::dom::object& body) {
  for (auto [key, value] : body) {
    for (std::string_view text : kTextMembers) {
      if (key == text && !value.is_string() && !value.is_null()) return std::string(key) + " must be a string";
    }
    for (std::string_view flag : kFlagMembers) {
      if (key == flag && !value.is_bool() && !value.is_null()) return std::string(key) + " must be true or false";
    }
    // Clients send the id as a number or as its decimal text.
    if (key == "id" && !value.is_int64() && !value.is_string() && !value.is_null()) {
      // 1.5 and true end here, but the text "abc" does not: a string id is accepted without being
      // parsed.
      return std::string("id must be a whole number");
    }
  }
  return std::nullopt;
}

std::optional<std::string> provider_record_problem(const content::ProviderRecord& record) {
  // find_first_not_of gives npos for an empty name as well as for one made of spaces.
  if (!plain_text_ok(record.name, kMaxProviderNameChars, false) ||
      record.name.find_first_not_of(' ') == std::string::npos) {
    return "name must be 1 to " + std::to_string(kMaxProviderNameChars) + " characters without control characters";
  }
  const content::ProviderKind kind = content::provider_kind(record.type);
  if (kind == content::ProviderKind::kOther) return std::string("type must be xtream, m3u or hdhomerun");
  // The address the kind syncs from is required; a tuner may be known by
  // its device id alone. A playlist's address is its m3u_url (url follows it).
  if (kind == content::ProviderKind::kM3u && !web_address_ok(record.m3u_url)) {
    return std::string("m3u_url must be an http or https address");
  }
  // A tuner with an empty url passes, but a url it does give has to be a web address like the
  // others.
  const bool address_needed = kind != content::ProviderKind::kHdHomeRun;
  if ((address_needed || !record.url.empty()) && !web_address_ok(record.url)) {
    return std::string("url must be an http or https address");
  }
  if (!record.xmltv_url.empty() && !web_address_ok(record.xmltv_url)) {
    return std::string("xmltv_url must be an http or https address");
  }
  for (const std::string* text : {&record.username, &record.password, &record.homerun_device_id}) {
    if (!plain_text_ok(*text, kMaxFieldChars, true)) {
      // Addresses are compared, not contents, so the right member is named even when username and
      // password hold equal text.
      const char* field = text == &record.username ? "username" : text == &record.password ? "password"
                                                                                          : "homerun_device_id";
      return std::string(field) + " must be at most " + std::to_string(kMaxFieldChars) +
             " characters without control characters";
    }
  }
  return std::nullopt;
}

}  // namespace catalog::api
