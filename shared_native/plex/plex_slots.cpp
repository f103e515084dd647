// Table functions of the Plex client (slots 179 to 199). They report only
// through their results: no last error is set or cleared, and nothing
// escapes the C boundary. Texts are heap copies the caller frees with
// zenthra_free_string.
#include <optional>
#include <string>

#include "frame/last_error.h"
#include "frame/table_guard.h"
#include "frame/vyk_functions.h"
#include "plex/plex_auth.h"
#include "plex/plex_discovery.h"
#include "plex/plex_library.h"
#include "plex/plex_live_tv.h"
#include "plex/plex_metadata.h"
#include "plex/plex_playback_plan.h"
#include "plex/plex_user_state.h"

namespace plex = catalog::plex;
using vyk::api::quiet;

namespace {

// Runs a call that yields an optional text and turns it into a C result. An empty string still
// becomes a heap copy, while nullopt becomes null, so callers must test for null and not for
// length.
template <typename Call>
char* text_result(Call&& call) {
  return quiet<char*>(nullptr, [&]() -> char* {
    // The string lives only until the lambda returns, which is why the caller gets a separate copy
    // and not a pointer into it.
    const std::optional<std::string> result = call();
    return result ? vyk::api::copy_to_c_string(*result) : nullptr;
  });
}

// The fallback 0 is the same value the reports give for a null argument or when no answer arrived,
// so a caller cannot tell these cases apart.
template <typename Call>
int32_t status_result(Call&& call) {
  return quiet<int32_t>(0, call);
}

}  // namespace

// The lambda may capture the arguments by reference because text_result runs it before returning.
// The same holds for each function below.
extern "C" char* plex_auth_begin_pin_flow(const char* client_id, const char* product, const char* version,
                                          const char* device) {
  return text_result([&] { return plex::begin_pin_flow(client_id, product, version, device); });
}

extern "C" char* plex_auth_poll_token(const char* client_id, const char* pin_id) {
  return text_result([&] { return plex::poll_pin_token(client_id, pin_id); });
}

extern "C" char* plex_auth_list_home_users(const char* client_id, const char* token) {
  return text_result([&] { return plex::list_home_users(client_id, token); });
}

extern "C" char* plex_discovery_list_resources(const char* client_id, const char* token) {
  return text_result([&] { return plex::list_resources(client_id, token); });
}

// The connection list is handed on as unparsed JSON text.
extern "C" char* plex_discovery_find_fastest_connection(const char* connections_json, const char* token) {
  return text_result([&] { return plex::find_fastest_connection(connections_json, token); });
}

extern "C" char* plex_library_list_sections(const char* server, const char* token) {
  return text_result([&] { return plex::list_sections(server, token); });
}

// The query is likewise passed on as unparsed JSON text.
extern "C" char* plex_library_list_items(const char* server, const char* token, const char* query_json) {
  return text_result([&] { return plex::list_items(server, token, query_json); });
}

// A search that succeeds without records gives the text "[]", while null means failure. Callers
// should keep the two apart.
extern "C" char* plex_library_search(const char* server, const char* token, const char* query, int32_t limit) {
  return text_result([&] { return plex::search(server, token, query, limit); });
}

// Null has a wider meaning here than in plex_library_search: it also stands for a good answer that
// has no hubs.
extern "C" char* plex_library_search_hubs(const char* server, const char* token, const char* query, int32_t limit) {
  return text_result([&] { return plex::search_hubs(server, token, query, limit); });
}

// A non-null text does not prove that a record was found, since the whole body is returned when
// there is none.
extern "C" char* plex_library_fetch_details(const char* server, const char* token, const char* rating_key) {
  return text_result([&] { return plex::fetch_details(server, token, rating_key); });
}

// The text has one of two shapes, so a caller should check that "items" exists before reading it.
extern "C" char* plex_library_fetch_children(const char* server, const char* token, const char* rating_key) {
  return text_result([&] { return plex::fetch_children(server, token, rating_key); });
}

extern "C" char* plex_livetv_list_dvrs(const char* server, const char* token) {
  return text_result([&] { return plex::list_dvrs(server, token); });
}

extern "C" char* plex_livetv_list_channels(const char* server, const char* token, const char* dvr_key) {
  return text_result([&] { return plex::list_channels(server, token, dvr_key); });
}

// Both times are forwarded unchanged; no unit conversion happens at this boundary.
extern "C" char* plex_livetv_get_guide(const char* server, const char* token, const char* dvr_key, int64_t starts_at,
                                       int64_t ends_at) {
  return text_result([&] { return plex::get_guide(server, token, dvr_key, starts_at, ends_at); });
}

// All five arguments are plain character pointers, so a swapped pair would still compile. The
// order must match get_channel_guide.
extern "C" char* plex_livetv_get_channel_guide(const char* server, const char* token, const char* guide_key,
                                               const char* channel_grid_key, const char* date) {
  return text_result([&] { return plex::get_channel_guide(server, token, guide_key, channel_grid_key, date); });
}

extern "C" char* plex_livetv_tune(const char* server, const char* token, const char* dvr_key, const char* channel) {
  return text_result([&] { return plex::tune(server, token, dvr_key, channel); });
}

// The three identifiers are required: if one is null, the result is null and no request is sent.
extern "C" char* plex_status_sessions_background(const char* server, const char* token, const char* session_id,
                                                 const char* playback_session_id, const char* playback_id) {
  return text_result(
      [&] { return plex::sessions_background(server, token, session_id, playback_session_id, playback_id); });
}

// Unlike the other functions whose failures give null, this one reports known failures as text, so
// a caller must look for an "error" member before using "stream_url".
extern "C" char* plex_playback_plan(const char* server, const char* token, const char* rating_key,
                                    const char* options_json) {
  return text_result([&] { return plex::playback_plan(server, token, rating_key, options_json); });
}

// Success is the HTTP status, such as 200, not 1. The state text and both times are passed on as
// given.
extern "C" int32_t plex_userstate_update_timeline(const char* server, const char* token, const char* rating_key,
                                                  const char* state, int64_t time_ms, int64_t duration_ms) {
  return status_result([&] { return plex::update_timeline(server, token, rating_key, state, time_ms, duration_ms); });
}

// Both directions share this entry: true marks the item as watched, false takes the mark away.
extern "C" int32_t plex_userstate_set_watched(const char* server, const char* token, const char* rating_key,
                                              bool watched) {
  return status_result([&] { return plex::set_watched(server, token, rating_key, watched); });
}

// The rating is not limited to a range on its way to the request, so its scale is up to the
// caller.
extern "C" int32_t plex_userstate_set_rating(const char* server, const char* token, const char* rating_key,
                                             int32_t rating) {
  return status_result([&] { return plex::set_rating(server, token, rating_key, rating); });
}
