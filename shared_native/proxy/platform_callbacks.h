#pragma once
// The functions an embedding application may give the management API to act
// on its player, and the bridge from the C table of slot 230 to them.
//
// Every member may be empty (the API then falls back to its control queue).
// Members made by the bridge keep the table pointer and user_data: the caller
// keeps the table alive and unchanged while the callbacks are installed.
// Members may be called from any server worker, concurrently; they add no
// locking and catch nothing.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "frame/vyk_types.h"

namespace vyk::api {

struct PlaybackStatus {
  bool is_playing = false;
  int32_t position = 0;
  int32_t duration = 0;
  std::string item_name;
  std::string item_type;
};

enum class RemoteAction : int32_t {
  kUp = 0,
  kDown,
  kLeft,
  kRight,
  kSelect,
  kBack,
  kPlayPause,
  kRewind,
  kFastForward,
  kMute,
  kStop,
  kHome,
  kMenu,
  kVolumeUp,
  kVolumeDown,
};

struct PlatformCallbacks {
  std::function<std::optional<PlaybackStatus>()> status;
  std::function<bool()> play;
  std::function<bool()> pause;
  std::function<bool()> stop;
  std::function<bool(int32_t)> seek_rel;
  std::function<bool(int32_t)> seek_abs;
  std::function<bool(const std::string&, const std::string&, const std::string&)> play_content;
  std::function<bool(const std::string&, const std::string&, const std::string&)> play_episode;
  std::function<bool(RemoteAction)> remote;
  std::function<void(bool)> hide_instructions;
  std::function<void()> shutdown;
  std::function<std::string()> export_config;
  std::function<bool(const std::string&)> import_config;
  std::function<bool(const std::string&)> auth_validate;
  std::function<std::string()> auth_token;
};

// Wraps every non-null pointer of `table`; texts handed back by the table's
// functions are copied and freed with the C runtime's free.
std::shared_ptr<PlatformCallbacks> make_platform_callbacks(const vod_proxy_platform_callback_table* table,
                                                           void* user_data);

// The capability line the core logs when a table is installed.
std::string platform_callbacks_caps_line(const void* proxy, const vod_proxy_platform_callback_table* table,
                                         void* user_data);

}  // namespace vyk::api
