/*
 * Loads a playlist index from a web address or a local file and turns it into the JSON document
 * that the free-streams route answers with. Loading yields plain text or an error and does not
 * look inside; building parses that text, drops entries it cannot use, groups the rest by language
 * and picks those that fit the asker's language or country. Both steps report through
 * FreeStreamsOutcome, where a missing text means failure and error says why. Nothing is kept
 * between calls, so any caching is up to the HTTP client passed in.
 */
#include "api/free_streams_index.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <sys/stat.h>
#include <vector>

#include <simdjson.h>

#include "frame/json_writer.h"
#include "http/http_client.h"
#include "parsers/json_document.h"

namespace catalog::api {

namespace {

constexpr uint32_t kFetchTimeoutSeconds = 15;

// An index entry that passed read_playlist. Language codes are already lower case, while the
// country code stays as the index wrote it and is upper-cased at each comparison.
struct Playlist {
  std::string id, file_name, country_code, country_name, display_title, download_url;
  std::vector<std::string> language_codes;
};

// The lambda takes unsigned char because std::tolower is undefined for negative values, which
// bytes above 127 may be as plain char.
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}
std::string upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

bool starts_with_scheme(const std::string& url, const char* scheme) {
  const std::string lowered = lower(url.substr(0, std::char_traits<char>::length(scheme)));
  return lowered == scheme;
}
bool is_web_url(const std::string& url) {
  return (starts_with_scheme(url, "http://") && url.size() > 7) || (starts_with_scheme(url, "https://") && url.size() > 8);
}

// A missing key and a value that is not text both give false, and out is then left as it was.
bool text_member(const simdjson::dom::object& object, const char* key, std::string& out) {
  std::string_view view;
  if (object[key].get_string().get(view) != simdjson::SUCCESS) return false;
  out.assign(view);
  return true;
}

// All or nothing: one member that is missing or of the wrong type drops the whole entry, but not
// the rest of the index. Empty texts pass, except for the address.
std::optional<Playlist> read_playlist(const simdjson::dom::element& element) {
  simdjson::dom::object object;
  if (element.get_object().get(object) != simdjson::SUCCESS) return std::nullopt;
  Playlist p;
  if (!text_member(object, "id", p.id) || !text_member(object, "fileName", p.file_name) ||
      !text_member(object, "countryCode", p.country_code) || !text_member(object, "countryName", p.country_name) ||
      !text_member(object, "displayTitle", p.display_title) || !text_member(object, "downloadUrl", p.download_url)) {
    return std::nullopt;
  }
  // Players open far more than the web (files, devices, screens): only a
  // web address is offered.
  if (!is_web_url(p.download_url)) return std::nullopt;
  // The list must be there but may be empty; such a playlist lands in no section, yet can be
  // recommended by its country.
  simdjson::dom::array codes;
  if (object["languageCodes"].get_array().get(codes) != simdjson::SUCCESS) return std::nullopt;
  for (simdjson::dom::element code : codes) {
    std::string_view view;
    if (code.get_string().get(view) != simdjson::SUCCESS) return std::nullopt;
    if (!view.empty()) p.language_codes.push_back(lower(std::string(view)));
  }
  return p;
}

// Names by code, with the keys brought to the case the lookups use. A null root (an index that is
// a bare list) or a missing member gives an empty map, values that are not text are skipped, and
// of two keys that differ only in case the later one wins.
std::map<std::string, std::string> name_map(const simdjson::dom::object* root, const char* key, bool lower_keys) {
  std::map<std::string, std::string> names;
  if (!root) return names;
  simdjson::dom::object members;
  if ((*root)[key].get_object().get(members) != simdjson::SUCCESS) return names;
  for (auto [code, value] : members) {
    std::string_view name;
    if (value.get_string().get(name) != simdjson::SUCCESS) continue;
    names[lower_keys ? lower(std::string(code)) : upper(std::string(code))] = std::string(name);
  }
  return names;
}

void write_playlist(json::JsonWriter& out, const Playlist& p) {
  out.begin_object();
  out.field_string("id", p.id);
  out.field_string("fileName", p.file_name);
  out.field_string("countryCode", p.country_code);
  out.field_string("countryName", p.country_name);
  out.field_string("displayTitle", p.display_title);
  out.field_string("downloadUrl", p.download_url);
  out.key("languageCodes");
  out.begin_array();
  for (const auto& code : p.language_codes) out.value_string(code);
  out.end_array();
  out.end_object();
}

bool read_file_capped(const std::string& path, std::string& out, std::string& error) {
  struct stat info {};
  // Only regular files pass: a directory has no text to read, and opening a pipe could block the
  // request.
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    error = "free streams index not found: " + path;
    return false;
  }
  if (info.st_size > kMaxIndexBytes) {
    error = "free streams index is too large";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "free streams index cannot be read: " + path;
    return false;
  }
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // Checked again after reading, since the file may have grown since stat() measured it.
  if (static_cast<int64_t>(out.size()) > kMaxIndexBytes) {
    error = "free streams index is too large";
    return false;
  }
  return true;
}

}  // namespace

// The client must not be null here; load_free_streams_index checks that before it calls. what
// opens each error message, so that it names the text that failed.
FreeStreamsOutcome fetch_free_streams_text(const std::string& url, http::HttpClient* client, bool force,
                                           const std::string& what) {
  FreeStreamsOutcome outcome;
  http::HttpResult result = client->get(url, {}, !force, kFetchTimeoutSeconds);
  if (!result.error.empty()) {
    // Status 0 means that no answer came at all, which the route reports as 504. An error that
    // comes with a status counts as a broken source, 503.
    outcome.unreachable = result.status_code == 0;
    outcome.error = what + " unavailable: " + result.error;
    return outcome;
  }
  if (result.status_code < 200 || result.status_code > 299) {
    outcome.error = what + " answered HTTP " + std::to_string(result.status_code);
    return outcome;
  }
  if (static_cast<int64_t>(result.body.size()) > kMaxIndexBytes) {
    outcome.error = what + " is too large";
    return outcome;
  }
  outcome.text = std::move(result.body);
  return outcome;
}

FreeStreamsOutcome load_free_streams_index(const std::string& source, http::HttpClient* client, bool force) {
  FreeStreamsOutcome outcome;
  if (source.empty()) {
    outcome.error = "no free streams source is configured";
    return outcome;
  }
  if (starts_with_scheme(source, "http://") || starts_with_scheme(source, "https://")) {
    if (!client) {
      outcome.error = "no HTTP client for the free streams index";
      return outcome;
    }
    return fetch_free_streams_text(source, client, force, "free streams index");
  }
  std::string path = source;
  if (starts_with_scheme(source, "file://")) path = source.substr(7);
  std::string text;
  // The reader writes its message straight into outcome.error, and text stays unset.
  if (!read_file_capped(path, text, outcome.error)) return outcome;
  outcome.text = std::move(text);
  return outcome;
}

// Fails only when the index as a whole has the wrong shape. If no entry is usable, the result is
// still a document, with empty lists.
FreeStreamsOutcome build_free_streams_document(const std::string& index, const std::string& lang_in,
                                               const std::string& country_in) {
  FreeStreamsOutcome outcome;
  simdjson::dom::parser parser;
  simdjson::dom::element root;
  if (parsers::parse_json(parser, index, root) != simdjson::SUCCESS) {
    outcome.error = "free streams index is not JSON";
    return outcome;
  }
  simdjson::dom::array entries;
  simdjson::dom::object top;
  const bool is_object = root.get_object().get(top) == simdjson::SUCCESS;
  if (is_object) {
    if (top["playlists"].get_array().get(entries) != simdjson::SUCCESS) {
      outcome.error = "free streams index has no \"playlists\" list";
      return outcome;
    }
  } else if (root.get_array().get(entries) != simdjson::SUCCESS) {
    outcome.error = "free streams index is neither a list nor an object";
    return outcome;
  }
  const auto language_names = name_map(is_object ? &top : nullptr, "languages", true);
  const auto country_names = name_map(is_object ? &top : nullptr, "countries", false);

  // Filled completely before the loops below take pointers into it; adding a playlist later could
  // move the elements and leave those pointers dangling.
  std::vector<Playlist> playlists;
  for (simdjson::dom::element entry : entries) {
    if (auto p = read_playlist(entry)) playlists.push_back(std::move(*p));
  }
  auto language_name = [&](const std::string& code) {
    auto found = language_names.find(code);
    // An unknown or empty name falls back to the code in capitals, for example "nl" to "NL".
    return found != language_names.end() && !found->second.empty() ? found->second : upper(code);
  };

  const std::string lang = lower(lang_in);
  const std::string country = upper(country_in);
  struct Section {
    std::string code, name;
    std::vector<const Playlist*> playlists;
  };
  std::map<std::string, Section> by_code;
  std::vector<const Playlist*> recommended;
  std::string country_name;
  for (const Playlist& p : playlists) {
    for (const auto& code : p.language_codes) {
      Section& section = by_code[code];
      // An empty code marks a section that operator[] has just made; empty language codes were
      // dropped on reading, so the mark is reliable.
      if (section.code.empty()) {
        section.code = code;
        section.name = language_name(code);
      }
      // Keeps a playlist from entering a section twice when it repeats a code. Looking at the last
      // element is enough, because all codes of one playlist are handled before the next: with
      // ["de","en","de"] the last one under "de" is still this playlist.
      if (section.playlists.empty() || section.playlists.back() != &p) section.playlists.push_back(&p);
    }
    const bool same_country = !country.empty() && upper(p.country_code) == country;
    const bool same_language =
        !lang.empty() && std::find(p.language_codes.begin(), p.language_codes.end(), lang) != p.language_codes.end();
    // One test for both reasons, so a playlist that fits by country and by language is listed
    // once.
    if (same_country || same_language) recommended.push_back(&p);
    // The first playlist of the country gives its name; the index's "countries" is asked only if
    // that leaves it empty.
    if (same_country && country_name.empty()) country_name = p.country_name;
  }
  // The user's own country leads: its playlist is the likeliest pick.
  std::stable_partition(recommended.begin(), recommended.end(),
                        [&](const Playlist* p) { return !country.empty() && upper(p->country_code) == country; });
  std::vector<const Section*> sections;
  for (const auto& [code, section] : by_code) sections.push_back(&section);
  // Names are compared without regard to case, and equal names are ordered by code, so the same
  // index gives the same order each time.
  std::stable_sort(sections.begin(), sections.end(), [](const Section* a, const Section* b) {
    const std::string x = lower(a->name), y = lower(b->name);
    return x != y ? x < y : a->code < b->code;
  });
  if (!country.empty() && country_name.empty()) {
    // If the country is unknown here too, the name stays empty and the document still carries the
    // code.
    if (auto found = country_names.find(country); found != country_names.end()) country_name = found->second;
  }

  json::JsonWriter out;
  out.begin_object();
  out.key("sections");
  out.begin_array();
  for (const Section* section : sections) {
    out.begin_object();
    out.field_string("languageCode", section->code);
    out.field_string("languageName", section->name);
    out.key("playlists");
    out.begin_array();
    for (const Playlist* p : section->playlists) write_playlist(out, *p);
    out.end_array();
    out.end_object();
  }
  out.end_array();
  out.key("recommended");
  out.begin_array();
  for (const Playlist* p : recommended) write_playlist(out, *p);
  out.end_array();
  if (country.empty()) {
    out.field_null("userCountry");
  } else {
    out.key("userCountry");
    out.begin_object();
    out.field_string("code", country);
    out.field_string("name", country_name);
    out.end_object();
  }
  out.key("userLanguageCodes");
  out.begin_array();
  if (!lang.empty()) out.value_string(lang);
  out.end_array();
  out.key("userLanguageNames");
  out.begin_array();
  // Given even when no playlist has this language; the name is then the listed one or the code in
  // capitals.
  if (!lang.empty()) out.value_string(language_name(lang));
  out.end_array();
  out.end_object();
  outcome.text = out.take();
  return outcome;
}

}  // namespace catalog::api
