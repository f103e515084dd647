// Table functions of the playlist and panel-answer parsers and the JSON
// utilities. Each converts its C arguments, calls one parser and hands the
// result out as a heap text.
#include <stdexcept>

#include "frame/last_error.h"
#include "frame/table_guard.h"
#include "frame/vyk_functions.h"
#include "parsers/json_document.h"
#include "parsers/json_utilities.h"
#include "parsers/m3u_json.h"
#include "parsers/next_episode.h"
#include "parsers/xtream_details.h"
#include "parsers/xtream_lists.h"

using catalog::parsers::c_text;
using vyk::api::copy_to_c_string;
using vyk::api::reporting;

namespace {
using Parser = catalog::util::HeapText (*)(std::string_view);

// Common body of the seven panel slots, which differ only in the parser they pass. The null check
// throws inside the lambda, so a null input takes the same route through reporting as an exception
// from the parser itself. release() gives up the HeapText's ownership, so the returned pointer
// belongs to the C caller.
char* run_panel_parser(const char* json, int32_t len, Parser parser) {
  return reporting<char*>(nullptr, [&]() -> char* {
    if (!json) throw std::runtime_error("Input data is null");
    return parser(c_text(json, len)).release();
  });
}
}  // namespace

extern "C" char* zenthra_parse_m3u(const char* data, int32_t len, const char* base_url) {
  return reporting<char*>(nullptr, [&]() -> char* {
    if (!data) throw std::runtime_error("Input data is null");
    const std::string_view text = c_text(data, len);
    // The size requested is the input plus a quarter plus 4096: a playlist of 8000 bytes asks for
    // 8000 + 2000 + 4096 = 14096.
    catalog::util::HeapText out(text.size() + text.size() / 4 + 4096);
    // A null base_url is replaced by a fallback text, whereas null data is refused above.
    catalog::parsers::write_m3u_json(text, base_url ? base_url : "", out);
    return out.release();
  });
}

extern "C" char* zenthra_parse_xtream_live_streams(const char* json, int32_t len) {
  return run_panel_parser(json, len, catalog::parsers::xtream_live_streams_json);
}
extern "C" char* zenthra_parse_xtream_vod_streams(const char* json, int32_t len) {
  return run_panel_parser(json, len, catalog::parsers::xtream_vod_streams_json);
}
extern "C" char* zenthra_parse_xtream_series(const char* json, int32_t len) {
  return run_panel_parser(json, len, catalog::parsers::xtream_series_json);
}
extern "C" char* zenthra_parse_xtream_series_info(const char* json, int32_t len) {
  return run_panel_parser(json, len, catalog::parsers::xtream_series_info_json);
}
extern "C" char* zenthra_parse_xtream_categories(const char* json, int32_t len) {
  return run_panel_parser(json, len, catalog::parsers::xtream_categories_json);
}
extern "C" char* zenthra_parse_xtream_server_info(const char* json, int32_t len) {
  return run_panel_parser(json, len, catalog::parsers::xtream_server_info_json);
}
extern "C" char* zenthra_parse_xtream_epg(const char* json, int32_t len) {
  return run_panel_parser(json, len, catalog::parsers::xtream_epg_json);
}

extern "C" bool zenthra_validate_json(const char* data, int32_t len) {
  // Null input is answered with a plain false, without raising an error, so the result does not
  // tell it apart from text that is no JSON container.
  if (!data) return false;
  return vyk::api::quiet(false, [&] { return catalog::parsers::is_json_container(c_text(data, len)); });
}

extern "C" char* zenthra_minify_json(const char* data, int32_t len) {
  return reporting<char*>(nullptr, [&]() -> char* {
    if (!data) throw std::runtime_error("Input data is null");
    // When minifying yields no value, the fallback text is handed out; the null result is left to
    // the exceptions that reporting handles.
    return copy_to_c_string(catalog::parsers::minify_json_text(c_text(data, len)).value_or(""));
  });
}

extern "C" bool zenthra_matches_all_words(const char* text, const char* query, bool /*word_start*/) {
  // Neither text comes with a length, so both must be NUL-terminated, and the null test has to
  // come before they are read.
  if (!text || !query) return false;
  return vyk::api::quiet(false, [&] { return catalog::parsers::matches_all_words(text, query); });
}

extern "C" char* zenthra_json_get_path(const char* data, int32_t len, const char* path) {
  return reporting<char*>(nullptr, [&]() -> char* {
    if (!data || !path) throw std::runtime_error("Input data or path is null");
    return copy_to_c_string(catalog::parsers::json_value_at_path(c_text(data, len), path));
  });
}

extern "C" char* zenthra_get_next_episode(const char* series_info_json, int32_t season, int32_t episode) {
  return reporting<char*>(nullptr, [&]() -> char* {
    if (!series_info_json) throw std::runtime_error("Series info JSON is null");
    auto next = catalog::parsers::find_next_episode(series_info_json, season, episode);
    // No following episode gives null without an exception. Null is also the fallback passed to
    // reporting, so the pointer alone does not separate "none" from a failure.
    return next ? copy_to_c_string(*next) : nullptr;
  });
}
