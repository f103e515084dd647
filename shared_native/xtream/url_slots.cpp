// Table functions of the Xtream URL builders. They answer null, without
// touching the thread's last error, for a null text argument or a value that
// is not allowed.
#include "frame/last_error.h"
#include "frame/table_guard.h"
#include "frame/vyk_functions.h"
#include "xtream/url_builders.h"

using vyk::api::copy_to_c_string;
using vyk::api::quiet;
namespace xtream = catalog::xtream;

namespace {
// Maps a refused value to null. A non-null result belongs to the receiver, who releases it with
// zenthra_free_string.
char* hand_out(const std::optional<std::string>& url) { return url ? copy_to_c_string(*url) : nullptr; }
}  // namespace

extern "C" char* catalog_xstream_build_stream_url(const char* server, const char* username, const char* password,
                                                  int64_t stream_id, const char* kind, const char* extension) {
  // Null has to be caught before the call below, because making a std::string_view from a null
  // pointer is undefined behaviour.
  if (!server || !username || !password || !kind || !extension) return nullptr;
  return quiet<char*>(nullptr, [&] {
    return hand_out(xtream::stream_url(server, username, password, stream_id, kind, extension));
  });
}

// The kind is fixed further down, so among non-null arguments only the extension can lead to a
// null answer by refusal.
extern "C" char* catalog_xstream_build_series_stream_url(const char* server, const char* username,
                                                         const char* password, int64_t episode_id,
                                                         const char* extension) {
  if (!server || !username || !password || !extension) return nullptr;
  return quiet<char*>(nullptr, [&] {
    return hand_out(xtream::series_stream_url(server, username, password, episode_id, extension));
  });
}

// The id is free text and is not checked for being a number; encoding keeps it one parameter, so
// "1&x=2" arrives as "1%26x%3D2". The builder returns a plain string, so there is no refusal for
// hand_out to translate.
extern "C" char* catalog_xstream_build_series_info_url(const char* server, const char* username, const char* password,
                                                       const char* series_id) {
  if (!server || !username || !password || !series_id) return nullptr;
  return quiet<char*>(nullptr, [&] {
    return copy_to_c_string(xtream::series_info_url(server, username, password, series_id));
  });
}

// A null id is refused, while an empty one goes through and leaves "&vod_id=" without a value.
extern "C" char* catalog_xstream_build_vod_info_url(const char* server, const char* username, const char* password,
                                                    const char* vod_id) {
  if (!server || !username || !password || !vod_id) return nullptr;
  return quiet<char*>(nullptr, [&] { return copy_to_c_string(xtream::vod_info_url(server, username, password, vod_id)); });
}

extern "C" char* catalog_xstream_build_action_url(const char* server, const char* username, const char* password,
                                                  const char* action) {
  // The action is missing from this check on purpose: it is the one optional argument.
  if (!server || !username || !password) return nullptr;
  return quiet<char*>(nullptr, [&] {
    // Null and empty actions give the same result, the plain login URL, since action_url adds its
    // parameter only for a non-empty text.
    return copy_to_c_string(xtream::action_url(server, username, password, action ? action : ""));
  });
}

extern "C" char* catalog_xstream_build_xmltv_url(const char* server, const char* username, const char* password) {
  // Only null is refused; an empty user name or password still gives a URL, with nothing after its
  // "=".
  if (!server || !username || !password) return nullptr;
  return quiet<char*>(nullptr, [&] { return copy_to_c_string(xtream::xmltv_url(server, username, password)); });
}
