/*
 * Loads the system's LibVLC at run time, resolves its functions by name into one table and works
 * out which major version it has. GetLibVlcFunctions leads the way: it gets the module, has Fill
 * build the table once and hands out copies. Fill in turn asks InferLibVlcMajorVersion which form
 * of media creation applies. The folder lookup stands apart from the table and goes by where
 * libvlccore was loaded from.
 */
#include "libvlc_functions.h"

#include <dlfcn.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "host_log.h"

namespace orvel::player {
namespace {

template <typename Pointer>
void Resolve(void* module, Pointer& entry, const char* name) {
  // dlsym gives null for a name the library lacks, so a missing function leaves a null entry and
  // does not stop the fill.
  entry = reinterpret_cast<Pointer>(dlsym(module, name));
}

LibVlcFunctions Fill(void* module) {
  LibVlcFunctions f;
// The member and the exported symbol share one spelling, so a new entry needs a field of exactly
// the exported name.
#define ORVEL_RESOLVE(name) Resolve(module, f.name, #name)
  ORVEL_RESOLVE(libvlc_new);
  ORVEL_RESOLVE(libvlc_release);
  ORVEL_RESOLVE(libvlc_errmsg);
  ORVEL_RESOLVE(libvlc_get_version);
  ORVEL_RESOLVE(libvlc_abi_version);
  ORVEL_RESOLVE(libvlc_media_player_new);
  ORVEL_RESOLVE(libvlc_media_player_release);
  ORVEL_RESOLVE(libvlc_media_player_retain);
  ORVEL_RESOLVE(libvlc_video_set_callbacks);
  ORVEL_RESOLVE(libvlc_video_set_format_callbacks);
  ORVEL_RESOLVE(libvlc_media_player_event_manager);
  ORVEL_RESOLVE(libvlc_media_player_stop);
  ORVEL_RESOLVE(libvlc_media_player_play);
  ORVEL_RESOLVE(libvlc_media_player_pause);
  ORVEL_RESOLVE(libvlc_media_player_is_playing);
  ORVEL_RESOLVE(libvlc_media_player_get_state);
  ORVEL_RESOLVE(libvlc_media_player_get_length);
  ORVEL_RESOLVE(libvlc_media_player_get_time);
  ORVEL_RESOLVE(libvlc_media_player_set_time);
  ORVEL_RESOLVE(libvlc_media_player_get_media);
  ORVEL_RESOLVE(libvlc_set_fullscreen);
  ORVEL_RESOLVE(libvlc_get_fullscreen);
  ORVEL_RESOLVE(libvlc_media_new_path);
  ORVEL_RESOLVE(libvlc_media_new_location);
  ORVEL_RESOLVE(libvlc_media_new_uri);
  ORVEL_RESOLVE(libvlc_media_add_option);
  ORVEL_RESOLVE(libvlc_media_get_stats);
  ORVEL_RESOLVE(libvlc_media_tracks_get);
  ORVEL_RESOLVE(libvlc_media_tracks_release);
  ORVEL_RESOLVE(libvlc_media_player_set_media);
  ORVEL_RESOLVE(libvlc_media_release);
  ORVEL_RESOLVE(libvlc_media_retain);
  ORVEL_RESOLVE(libvlc_audio_set_volume);
  ORVEL_RESOLVE(libvlc_audio_get_volume);
  ORVEL_RESOLVE(libvlc_audio_set_mute);
  ORVEL_RESOLVE(libvlc_audio_get_mute);
  ORVEL_RESOLVE(libvlc_audio_get_track_description);
  ORVEL_RESOLVE(libvlc_audio_set_track);
  ORVEL_RESOLVE(libvlc_audio_get_track);
  ORVEL_RESOLVE(libvlc_video_set_scale);
  ORVEL_RESOLVE(libvlc_video_get_width);
  ORVEL_RESOLVE(libvlc_video_get_height);
  ORVEL_RESOLVE(libvlc_video_set_viewport);
  ORVEL_RESOLVE(libvlc_video_get_spu_description);
  ORVEL_RESOLVE(libvlc_video_set_spu);
  ORVEL_RESOLVE(libvlc_event_attach);
  ORVEL_RESOLVE(libvlc_log_set);
  ORVEL_RESOLVE(libvlc_event_detach);
  ORVEL_RESOLVE(libvlc_track_description_list_release);
#undef ORVEL_RESOLVE

  // Both calls go through entries resolved above, so they must follow the lookups; either may be
  // null.
  if (f.libvlc_abi_version) f.abiVersion = f.libvlc_abi_version();
  const char* versionText = f.libvlc_get_version ? f.libvlc_get_version() : nullptr;
  int major = InferLibVlcMajorVersion(f.abiVersion, versionText);
  // An unknown version gives major 0 and so counts as legacy.
  f.legacyMediaCreation = major < 4;
  if (f.abiVersion != 0) {
    HOST_INFO("[VLC] Detected libvlc ABI 0x%08X (major=%d, legacyMediaCreation=%d)", f.abiVersion,
              major, f.legacyMediaCreation ? 1 : 0);
  } else {
    HOST_INFO("[VLC] libvlc ABI symbol missing, inferred major=%d (legacyMediaCreation=%d)", major,
              f.legacyMediaCreation ? 1 : 0);
  }
  f.loaded = true;
  return f;
}

}  // namespace

void* GetLibVlcModule() {
  // The static keeps a failed load too: a library installed while the process runs is not picked
  // up.
  static void* module = dlopen("libvlc.so.5", RTLD_NOW | RTLD_LOCAL);
  return module;
}

void* GetLibVlcCoreModule() {
  static void* module = dlopen("libvlccore.so.9", RTLD_NOW | RTLD_LOCAL);
  return module;
}

LibVlcFunctions GetLibVlcFunctions() {
  static std::once_flag once;
  static LibVlcFunctions table;
  void* module = GetLibVlcModule();
  if (!module) return LibVlcFunctions{};
  // Threads that arrive during the first fill wait here, so none copies a half-filled table.
  std::call_once(once, [module] { table = Fill(module); });
  return table;
}

int InferLibVlcMajorVersion(uint32_t abiVersion, const char* versionText) {
  // 0x04000000 >> 24 gives 4.
  if (abiVersion != 0) return static_cast<int>(abiVersion >> 24);
  if (!versionText || !std::isdigit(static_cast<unsigned char>(versionText[0]))) return 0;
  int major = 0;
  // Stops at the first character that is not a digit: "10.1" gives 1, then 10, and ends at the
  // dot.
  for (const char* c = versionText; std::isdigit(static_cast<unsigned char>(*c)); ++c) {
    major = major * 10 + (*c - '0');
    // Also keeps a long run of digits from overflowing the int.
    if (major > 1000) break;  // nonsense text; it only has to be ≥ 4 to count as new
  }
  return major;
}

std::string FindVlcFolder() {
  // A configured path is returned unchecked; SetupVlcEnvironment tests that it is a directory.
  if (const char* configured = std::getenv("VLC_PLUGIN_PATH"); configured && *configured)
    return configured;
  void* core = GetLibVlcCoreModule();
  // Any symbol of the core would serve: its address only lets dladdr name the file it came from.
  void* symbol = core ? dlsym(core, "vlc_module_load") : nullptr;
  Dl_info info{};
  if (!symbol || !dladdr(symbol, &info) || !info.dli_fname) return {};
  // A core at /usr/lib/libvlccore.so.9 gives /usr/lib/vlc/plugins.
  return (std::filesystem::path(info.dli_fname).parent_path() / "vlc" / "plugins").string();
}

bool SetupVlcEnvironment() {
  std::string folder = FindVlcFolder();
  std::error_code error;
  if (folder.empty() || !std::filesystem::is_directory(folder, error)) {
    HOST_WARNING("Could not find VLC installation or set up environment");
    return false;
  }
  HOST_DEBUG("Found VLC installation at: %s", folder.c_str());
  return true;
}

}  // namespace orvel::player
