/*
 * Turns a C table of function pointers into a set of std::function members, each of which passes
 * user_data back as the first argument. Strings go out as borrowed C pointers and come back as
 * owned ones, which are copied and freed on the way. A second function describes a table as one
 * log line.
 */
#include "proxy/platform_callbacks.h"

#include <cstdio>
#include <cstdlib>

namespace vyk::api {

namespace {

// Takes ownership of the text: the pointer is invalid afterwards, so it must come from malloc or
// its kin and be passed in once. Null gives an empty string.
std::string take_c_text(char* text) {
  if (!text) return {};
  std::string copy(text);
  std::free(text);
  return copy;
}

}  // namespace

std::shared_ptr<PlatformCallbacks> make_platform_callbacks(const vod_proxy_platform_callback_table* table,
                                                           void* user_data) {
  auto callbacks = std::make_shared<PlatformCallbacks>();
  // No table still gives an object, one whose members are all empty, so the caller need not test
  // the pointer.
  if (!table) return callbacks;
  const auto* t = table;
  void* u = user_data;
  if (t->status) {
    callbacks->status = [t, u]() -> std::optional<PlaybackStatus> {
      // Zeroed first, so a field the application leaves alone reads as 0 or as a null text, which
      // becomes an empty string.
      vod_proxy_playback_status out{};
      if (!t->status(u, &out)) return std::nullopt;
      PlaybackStatus status;
      status.is_playing = out.is_playing != 0;
      status.position = out.position;
      status.duration = out.duration;
      status.item_name = take_c_text(out.item_name);
      status.item_type = take_c_text(out.item_type);
      return status;
    };
  }
  // A wrapper is made just for a pointer that is set, so an empty member tells the API that the
  // application lacks the function.
  if (t->play) callbacks->play = [t, u] { return t->play(u); };
  if (t->pause) callbacks->pause = [t, u] { return t->pause(u); };
  if (t->stop) callbacks->stop = [t, u] { return t->stop(u); };
  if (t->seek_rel) callbacks->seek_rel = [t, u](int32_t s) { return t->seek_rel(u, s); };
  if (t->seek_abs) callbacks->seek_abs = [t, u](int32_t s) { return t->seek_abs(u, s); };
  if (t->play_content) {
    callbacks->play_content = [t, u](const std::string& p, const std::string& type, const std::string& id) {
      // The three C strings belong to the caller's std::string objects; the application must copy
      // what it wants to keep after the call.
      return t->play_content(u, p.c_str(), type.c_str(), id.c_str());
    };
  }
  if (t->play_episode) {
    callbacks->play_episode = [t, u](const std::string& p, const std::string& series, const std::string& episode) {
      return t->play_episode(u, p.c_str(), series.c_str(), episode.c_str());
    };
  }
  // The action crosses as its number, such as 0 for kUp and 14 for kVolumeDown, so reordering the
  // enum would change what the application receives.
  if (t->remote) callbacks->remote = [t, u](RemoteAction a) { return t->remote(u, static_cast<int32_t>(a)); };
  if (t->hide_instructions) callbacks->hide_instructions = [t, u](bool flag) { t->hide_instructions(u, flag); };
  if (t->shutdown) callbacks->shutdown = [t, u] { t->shutdown(u); };
  if (t->export_config) callbacks->export_config = [t, u] { return take_c_text(t->export_config(u)); };
  if (t->import_config) {
    callbacks->import_config = [t, u](const std::string& body) { return t->import_config(u, body.c_str()); };
  }
  if (t->auth_validate) {
    callbacks->auth_validate = [t, u](const std::string& code) { return t->auth_validate(u, code.c_str()); };
  }
  if (t->auth_token) callbacks->auth_token = [t, u] { return take_c_text(t->auth_token(u)); };
  return callbacks;
}

// Reads the table directly, so it must not be null. hide_instructions, shutdown, export_config and
// import_config are not part of the line.
std::string platform_callbacks_caps_line(const void* proxy, const vod_proxy_platform_callback_table* table,
                                         void* user_data) {
  char line[512];
  // snprintf ends the text within the buffer: anything past 511 characters would be cut.
  std::snprintf(line, sizeof line,
                "set_platform_callbacks proxy=%p user_data=%p caps{status=%d play=%d pause=%d "
                "stop=%d seek_rel=%d seek_abs=%d remote=%d play_content=%d play_episode=%d auth_validate=%d "
                "auth_token=%d}",
                proxy, user_data, table->status != nullptr, table->play != nullptr, table->pause != nullptr,
                table->stop != nullptr, table->seek_rel != nullptr, table->seek_abs != nullptr,
                table->remote != nullptr, table->play_content != nullptr, table->play_episode != nullptr,
                table->auth_validate != nullptr, table->auth_token != nullptr);
  return line;
}

}  // namespace vyk::api
