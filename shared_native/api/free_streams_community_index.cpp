/*
 * Builds one JSON index of languages, countries and playlists out of two lists fetched from a
 * configurable site. The origin goes in without a trailing slash, both lists are fetched and
 * parsed, and unusable entries are skipped one by one. What remains is written as name tables and
 * playlist entries, whose addresses are derived from the codes and not fetched here. A failure
 * that affects a whole list ends the load with an error instead of a partial index.
 */
#include "api/free_streams_community_index.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <set>
#include <vector>

#include <simdjson.h>

#include "frame/json_writer.h"
#include "http/http_client.h"
#include "parsers/json_document.h"

namespace catalog::api {

namespace {

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char can hold for bytes above 127.
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}
std::string upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

// Codes go into playlist addresses: letters only keeps them to one path
// segment of the site.
bool is_code(const std::string& code) {
  // One to eight letters pass, so "us" and "eng" do, while "pt-br" fails on its hyphen and an
  // empty code on its length.
  return !code.empty() && code.size() <= 8 &&
         std::all_of(code.begin(), code.end(), [](unsigned char c) { return std::isalpha(c); });
}

// A missing key and a value that is not a string both give false and leave out unchanged. On
// success the text is copied, so it outlives the parser's buffer.
bool text_member(const simdjson::dom::object& object, const char* key, std::string& out) {
  std::string_view view;
  if (object[key].get_string().get(view) != simdjson::SUCCESS) return false;
  out.assign(view);
  return true;
}

struct Country {
  std::string code, name;
  std::vector<std::string> languages;
};

void write_playlist(json::JsonWriter& out, const std::string& id, const std::string& file_name,
                    const std::string& country_code, const std::string& country_name, const std::string& title,
                    const std::string& url, const std::vector<std::string>& languages) {
  out.begin_object();
  out.field_string("id", id);
  out.field_string("fileName", file_name);
  out.field_string("countryCode", country_code);
  out.field_string("countryName", country_name);
  out.field_string("displayTitle", title);
  out.field_string("downloadUrl", url);
  out.key("languageCodes");
  out.begin_array();
  for (const auto& code : languages) out.value_string(code);
  out.end_array();
  out.end_object();
}

}  // namespace

std::string community_free_streams_origin() {
  const char* configured = std::getenv(kFreeStreamsOriginVariable);
  // A variable that is set but empty counts as unset. Slashes at the end are cut because the paths
  // appended later begin with one.
  std::string origin = configured && *configured ? configured : kDefaultFreeStreamsOrigin;
  while (!origin.empty() && origin.back() == '/') origin.pop_back();
  return origin;
}

// Turns two-letter codes into the three-letter ones. Case is ignored, and a code not in the table
// comes back in lower case: "EN" gives "eng", "XYZ" gives "xyz".
std::string community_language_code(const std::string& code_in) {
  static const std::map<std::string, std::string> kThreeLetter = {
      {"af", "afr"}, {"am", "amh"}, {"ar", "ara"}, {"az", "aze"}, {"be", "bel"}, {"bg", "bul"}, {"bn", "ben"},
      {"bs", "bos"}, {"ca", "cat"}, {"cs", "ces"}, {"cy", "cym"}, {"da", "dan"}, {"de", "deu"}, {"el", "ell"},
      {"en", "eng"}, {"es", "spa"}, {"et", "est"}, {"eu", "eus"}, {"fa", "fas"}, {"fi", "fin"}, {"fil", "fil"},
      {"fr", "fra"}, {"ga", "gle"}, {"gl", "glg"}, {"gu", "guj"}, {"he", "heb"}, {"hi", "hin"}, {"hr", "hrv"},
      {"hu", "hun"}, {"hy", "hye"}, {"id", "ind"}, {"is", "isl"}, {"it", "ita"}, {"ja", "jpn"}, {"ka", "kat"},
      {"kk", "kaz"}, {"km", "khm"}, {"kn", "kan"}, {"ko", "kor"}, {"ku", "kur"}, {"ky", "kir"}, {"lo", "lao"},
      {"lt", "lit"}, {"lv", "lav"}, {"mk", "mkd"}, {"ml", "mal"}, {"mn", "mon"}, {"mr", "mar"}, {"ms", "msa"},
      {"mt", "mlt"}, {"my", "mya"}, {"nb", "nob"}, {"ne", "nep"}, {"nl", "nld"}, {"nn", "nno"}, {"no", "nor"},
      {"pa", "pan"}, {"pl", "pol"}, {"ps", "pus"}, {"pt", "por"}, {"ro", "ron"}, {"ru", "rus"}, {"si", "sin"},
      {"sk", "slk"}, {"sl", "slv"}, {"so", "som"}, {"sq", "sqi"}, {"sr", "srp"}, {"sv", "swe"}, {"sw", "swa"},
      {"ta", "tam"}, {"te", "tel"}, {"tg", "tgk"}, {"th", "tha"}, {"tk", "tuk"}, {"tr", "tur"}, {"uk", "ukr"},
      {"ur", "urd"}, {"uz", "uzb"}, {"vi", "vie"}, {"zh", "zho"}, {"zu", "zul"},
  };
  const std::string code = lower(code_in);
  const auto found = kThreeLetter.find(code);
  return found != kThreeLetter.end() ? found->second : code;
}

FreeStreamsOutcome load_community_free_streams_index(const std::string& origin, http::HttpClient* client, bool force) {
  FreeStreamsOutcome outcome;
  if (!client) {
    outcome.error = "no HTTP client for the free streams lists";
    return outcome;
  }
  // The client would read other schemes too (files among them).
  const std::string scheme = lower(origin.substr(0, origin.find("://") == std::string::npos ? 0 : origin.find("://")));
  if (scheme != "http" && scheme != "https") {
    outcome.error = "free streams origin is not an http(s) address: " + origin;
    return outcome;
  }
  FreeStreamsOutcome countries_text = fetch_free_streams_text(origin + "/api/countries.json", client, force, "free streams country list");
  // The failed outcome is returned as it came, with its own error, and the second list is not
  // requested.
  if (!countries_text.text) return countries_text;
  FreeStreamsOutcome languages_text = fetch_free_streams_text(origin + "/api/languages.json", client, force, "free streams language list");
  if (!languages_text.text) return languages_text;

  // Each list needs its own parser: a simdjson parser reuses its memory, so a second parse would
  // invalidate the first document while it is still being read.
  simdjson::dom::parser country_parser, language_parser;
  simdjson::dom::element countries_root, languages_root;
  simdjson::dom::array countries_list, languages_list;
  if (parsers::parse_json(country_parser, *countries_text.text, countries_root) != simdjson::SUCCESS ||
      countries_root.get_array().get(countries_list) != simdjson::SUCCESS ||
      parsers::parse_json(language_parser, *languages_text.text, languages_root) != simdjson::SUCCESS ||
      languages_root.get_array().get(languages_list) != simdjson::SUCCESS) {
    outcome.error = "free streams lists are not JSON lists";
    return outcome;
  }

  std::vector<Country> countries;
  // Collects the languages that kept countries name. Being a set, it gives one playlist per
  // language, in sorted order, however many countries share it.
  std::set<std::string> spoken;
  for (simdjson::dom::element entry : countries_list) {
    simdjson::dom::object object;
    if (entry.get_object().get(object) != simdjson::SUCCESS) continue;
    Country country;
    // A country without a usable code or name is dropped whole, whereas a missing or partly bad
    // language list costs it just those languages.
    if (!text_member(object, "code", country.code) || !text_member(object, "name", country.name)) continue;
    if (!is_code(country.code)) continue;
    simdjson::dom::array languages;
    if (object["languages"].get_array().get(languages) == simdjson::SUCCESS) {
      for (simdjson::dom::element language : languages) {
        std::string_view view;
        if (language.get_string().get(view) != simdjson::SUCCESS) continue;
        const std::string code = lower(std::string(view));
        if (!is_code(code)) continue;
        country.languages.push_back(code);
        spoken.insert(code);
      }
    }
    countries.push_back(std::move(country));
  }
  std::map<std::string, std::string> language_names;
  for (simdjson::dom::element entry : languages_list) {
    simdjson::dom::object object;
    std::string code, name;
    if (entry.get_object().get(object) != simdjson::SUCCESS || !text_member(object, "code", code) ||
        !text_member(object, "name", name) || !is_code(code)) {
      continue;
    }
    // emplace keeps the first name when a code comes twice, also when the two differ only in case.
    language_names.emplace(lower(code), name);
  }

  json::JsonWriter out;
  out.begin_object();
  out.key("languages");
  out.begin_object();
  // Names are listed even for languages that no country names; those get no playlist below.
  for (const auto& [code, name] : language_names) {
    out.key(code);
    out.value_string(name);
  }
  out.end_object();
  out.key("countries");
  out.begin_object();
  for (const Country& country : countries) {
    out.key(upper(country.code));
    out.value_string(country.name);
  }
  out.end_object();
  out.key("playlists");
  out.begin_array();
  for (const Country& country : countries) {
    // Ids, file names and addresses use the lower-case code and countryCode the upper-case one:
    // "US" gives countries/us, us.m3u and "US".
    const std::string code = lower(country.code);
    write_playlist(out, "countries/" + code, code + ".m3u", upper(code), country.name, country.name,
                   origin + "/iptv/countries/" + code + ".m3u", country.languages);
  }
  for (const std::string& code : spoken) {
    const auto named = language_names.find(code);
    // A language missing from the language list is titled by its code, so "eng" would show as
    // "ENG".
    const std::string name = named != language_names.end() ? named->second : upper(code);
    // Country code and name stay empty, since a language playlist belongs to no single country.
    write_playlist(out, "languages/" + code, code + ".m3u", "", "", name, origin + "/iptv/languages/" + code + ".m3u",
                   {code});
  }
  out.end_array();
  out.end_object();
  outcome.text = out.take();
  return outcome;
}

}  // namespace catalog::api
