#pragma once
// The LibVLC functions the host uses, looked up by name at run time in the
// system's LibVLC 3.0 ("libvlc.so.5").
//
// Contract:
//   - One process-wide table, filled on the first GetLibVlcFunctions() call
//     that finds the library and never changed afterwards; callers get copies.
//     Fill it on the GUI thread before any LibVLC thread exists; reading
//     copies is then safe from every thread.
//   - Every entry may be null (the installed library lacks it); every user
//     checks the entries it needs. `loaded` is false when the library itself
//     is missing, and then every entry is null.
//   - The modules are loaded once and never unloaded.
//   - LibVLC 4 calls of the player map to their 3.0 forms: stopping is
//     `libvlc_media_player_stop`, `libvlc_media_player_set_time` takes no
//     fast-seek flag, `libvlc_abi_version` and `libvlc_video_set_viewport`
//     do not exist (their entries stay null) and the major version comes from
//     `libvlc_get_version`. Video goes to memory through the two callback
//     setters in place of a native window handle.
#include <vlc/vlc.h>

#include <cstdint>
#include <string>

namespace orvel::player {

struct LibVlcFunctions {
  decltype(&::libvlc_new) libvlc_new = nullptr;
  decltype(&::libvlc_release) libvlc_release = nullptr;
  decltype(&::libvlc_errmsg) libvlc_errmsg = nullptr;
  decltype(&::libvlc_get_version) libvlc_get_version = nullptr;
  decltype(&::libvlc_log_set) libvlc_log_set = nullptr;
  uint32_t (*libvlc_abi_version)() = nullptr;
  decltype(&::libvlc_media_player_new) libvlc_media_player_new = nullptr;
  decltype(&::libvlc_media_player_release) libvlc_media_player_release = nullptr;
  decltype(&::libvlc_media_player_retain) libvlc_media_player_retain = nullptr;
  decltype(&::libvlc_video_set_callbacks) libvlc_video_set_callbacks = nullptr;
  decltype(&::libvlc_video_set_format_callbacks) libvlc_video_set_format_callbacks = nullptr;
  decltype(&::libvlc_media_player_event_manager) libvlc_media_player_event_manager = nullptr;
  decltype(&::libvlc_media_player_stop) libvlc_media_player_stop = nullptr;
  decltype(&::libvlc_media_player_play) libvlc_media_player_play = nullptr;
  decltype(&::libvlc_media_player_pause) libvlc_media_player_pause = nullptr;
  decltype(&::libvlc_media_player_is_playing) libvlc_media_player_is_playing = nullptr;
  decltype(&::libvlc_media_player_get_state) libvlc_media_player_get_state = nullptr;
  decltype(&::libvlc_media_player_get_length) libvlc_media_player_get_length = nullptr;
  decltype(&::libvlc_media_player_get_time) libvlc_media_player_get_time = nullptr;
  decltype(&::libvlc_media_player_set_time) libvlc_media_player_set_time = nullptr;
  decltype(&::libvlc_media_player_get_media) libvlc_media_player_get_media = nullptr;
  decltype(&::libvlc_set_fullscreen) libvlc_set_fullscreen = nullptr;
  decltype(&::libvlc_get_fullscreen) libvlc_get_fullscreen = nullptr;
  decltype(&::libvlc_media_new_path) libvlc_media_new_path = nullptr;
  decltype(&::libvlc_media_new_location) libvlc_media_new_location = nullptr;
  // Same calling form as new_location; LibVLC 3.0 has no such export.
  decltype(&::libvlc_media_new_location) libvlc_media_new_uri = nullptr;
  decltype(&::libvlc_media_add_option) libvlc_media_add_option = nullptr;
  decltype(&::libvlc_media_get_stats) libvlc_media_get_stats = nullptr;
  decltype(&::libvlc_media_tracks_get) libvlc_media_tracks_get = nullptr;
  decltype(&::libvlc_media_tracks_release) libvlc_media_tracks_release = nullptr;
  decltype(&::libvlc_media_player_set_media) libvlc_media_player_set_media = nullptr;
  decltype(&::libvlc_media_release) libvlc_media_release = nullptr;
  decltype(&::libvlc_media_retain) libvlc_media_retain = nullptr;
  decltype(&::libvlc_audio_set_volume) libvlc_audio_set_volume = nullptr;
  decltype(&::libvlc_audio_get_volume) libvlc_audio_get_volume = nullptr;
  decltype(&::libvlc_audio_set_mute) libvlc_audio_set_mute = nullptr;
  decltype(&::libvlc_audio_get_mute) libvlc_audio_get_mute = nullptr;
  decltype(&::libvlc_audio_get_track_description) libvlc_audio_get_track_description = nullptr;
  decltype(&::libvlc_audio_set_track) libvlc_audio_set_track = nullptr;
  decltype(&::libvlc_audio_get_track) libvlc_audio_get_track = nullptr;
  decltype(&::libvlc_video_set_scale) libvlc_video_set_scale = nullptr;
  decltype(&::libvlc_video_get_width) libvlc_video_get_width = nullptr;
  decltype(&::libvlc_video_get_height) libvlc_video_get_height = nullptr;
  void (*libvlc_video_set_viewport)(libvlc_media_player_t*, int, int, int, int) = nullptr;
  decltype(&::libvlc_video_get_spu_description) libvlc_video_get_spu_description = nullptr;
  decltype(&::libvlc_video_set_spu) libvlc_video_set_spu = nullptr;
  decltype(&::libvlc_event_attach) libvlc_event_attach = nullptr;
  decltype(&::libvlc_event_detach) libvlc_event_detach = nullptr;
  decltype(&::libvlc_track_description_list_release) libvlc_track_description_list_release = nullptr;

  uint32_t abiVersion = 0;
  // True unless the library is LibVLC 4 or later: media creation then takes
  // the instance as its first argument.
  bool legacyMediaCreation = true;
  bool loaded = false;
};

// The "libvlc.so.5" module, or null; looked up once per process.
void* GetLibVlcModule();
// The "libvlccore.so.9" module LibVLC depends on, or null.
void* GetLibVlcCoreModule();
// A copy of the process-wide table (empty, `loaded` false, without the library).
LibVlcFunctions GetLibVlcFunctions();

// Major version from the ABI number (top eight bits) or, when that is 0, from
// a version text that begins with digits ("3.0.21 Vetinari" gives 3); else 0.
int InferLibVlcMajorVersion(uint32_t abiVersion, const char* versionText);

// Diagnostics of the system's VLC; they only inform the log.
// The plug-in folder LibVLC will scan: VLC_PLUGIN_PATH, else "vlc/plugins"
// beside the loaded libvlccore, else empty.
std::string FindVlcFolder();
// Logs what the system offers; true when a plug-in folder exists. Writes
// nothing and changes no environment variable.
bool SetupVlcEnvironment();

}  // namespace orvel::player
