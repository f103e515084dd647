#pragma once
// Callback and record types that cross the function table (vyk_slots.def).
//
// Plain C, so that the library, its tests and any binding agree on one
// layout. Every callback is called with the user_data pointer the caller
// registered next to it, unchanged. Unless a comment says otherwise, texts
// handed to a callback belong to the library and are valid only for the
// duration of that call.

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// ---------------------------------------------------------------------------
// Streaming XMLTV parser (slots 18 to 21) and guide file streaming (slot 26)

// Result of a collecting parser, delivered once by zenthra_xmltv_parser_finish:
// the whole channels-and-programmes JSON document as NUL-terminated UTF-8.
// The text belongs to the parser and is released when the callback returns;
// copy it to keep it. The return value becomes the result of slot 20.
typedef int32_t (*vyk_xmltv_document_cb)(const char* document, void* user_data);

// One chunk of raw guide text (inflated when the file is gzip) from
// zenthra_parse_xmltv_file, in file order, at most 65536 bytes, not
// NUL-terminated and valid only during the call. A non-zero return does not
// stop the stream; slot 26 answers the last non-zero value (0 when none).
typedef int32_t (*vyk_xmltv_chunk_cb)(const char* data, uint64_t length, void* user_data);

// ---------------------------------------------------------------------------
// Sync engine (slots 175 and 176)

// One progress report of a refresh or provider sync. The record and both texts
// live only for the duration of the callback.
typedef struct CatalogSyncProgress {
  const char* provider_name;  // UTF-8
  int32_t stage;              // 0 Idle, 1 Categories, 2 Channels, 3 Vod, 4 Series, 5 Epg, 6 Complete, 7 Failed
  int32_t total;
  int32_t current;
  double fraction;
  const char* message;  // UTF-8
} CatalogSyncProgress;

// Called on the thread that runs the sync, between its steps; may be null.
typedef void (*catalog_sync_progress_callback)(const CatalogSyncProgress* progress, void* user_data);

// ---------------------------------------------------------------------------
// Streaming proxy log (slot 212)

// One proxy log line without a line break. The line is a malloc'd copy that
// the callback owns and releases with vod_proxy_free_string / zenthra_free_string.
// Called from any proxy thread, never concurrently with itself.
typedef void (*vod_proxy_log_callback)(char* line, void* user_data);

// ---------------------------------------------------------------------------
// Platform callbacks (slot 230)

// Player state filled in by the status callback. Both texts must be malloc'd
// by the callback (or null); the library frees them after copying.
typedef struct vod_proxy_playback_status {
  uint8_t is_playing;  // 0 or 1
  int32_t position;    // seconds
  int32_t duration;    // seconds
  char* item_name;
  char* item_type;
} vod_proxy_playback_status;

// The fifteen functions a host may hand to the management API, in this fixed
// order; any of them may be null. Each receives the user_data given to slot 230
// first. Text arguments are valid only during the call; texts returned by
// export_config and auth_token must be malloc'd (or null) and are freed by the
// library. The callbacks are called from the local server's worker threads,
// possibly concurrently. The library keeps a pointer to this table, not a
// copy: it must stay alive and unchanged until the callbacks are cleared.
typedef struct vod_proxy_platform_callback_table {
  // True when *out was filled.
  bool (*status)(void* user_data, vod_proxy_playback_status* out);
  bool (*play)(void* user_data);
  bool (*pause)(void* user_data);
  bool (*stop)(void* user_data);
  bool (*seek_rel)(void* user_data, int32_t seconds);
  bool (*seek_abs)(void* user_data, int32_t seconds);
  bool (*play_content)(void* user_data, const char* provider, const char* content_type, const char* content_id);
  bool (*play_episode)(void* user_data, const char* provider, const char* series_id, const char* episode_id);
  // action: 0 up, 1 down, 2 left, 3 right, 4 select, 5 back, 6 play_pause,
  // 7 rewind, 8 fast_forward, 9 mute, 10 stop, 11 home, 12 menu,
  // 13 volume_up, 14 volume_down.
  bool (*remote)(void* user_data, int32_t action);
  void (*hide_instructions)(void* user_data, bool flag);
  void (*shutdown)(void* user_data);
  // The exported configuration as a malloc'd text, or null.
  char* (*export_config)(void* user_data);
  bool (*import_config)(void* user_data, const char* body);
  // Whether a passcode entered in the web console is valid.
  bool (*auth_validate)(void* user_data, const char* code);
  // A new bearer token as a malloc'd text, or null.
  char* (*auth_token)(void* user_data);
} vod_proxy_platform_callback_table;

// ---------------------------------------------------------------------------
// Download manager (slot 254)

// One "download_progress" or "download_status" event as a JSON object text.
// Called on whichever thread changed the item, with the manager's lock held:
// return promptly and never call back into the manager. The text is valid
// only during the call.
typedef void (*vyk_download_event_cb)(const char* event_json, void* user_data);

// ---------------------------------------------------------------------------
// HDHomeRun tuner status (slots 54 and 55)

// Allocated by the caller and filled by catalog_homerun_get_tuner_status. The
// two texts are malloc'd by the library (null when absent) and released with
// catalog_homerun_free_tuner_status, which also resets them to null. A null
// channel after a successful call means the status could not be read.
typedef struct vyk_tuner_status {
  char* channel;   // "ch=" value
  char* lock;      // "lock=" value; "none" when free
  int32_t ss;      // "ss=" value
  int32_t snq;     // "snq=" value
  int32_t seq;     // "seq=" value
  int32_t bps;     // "bps=" value
  int32_t pps;     // "pps=" value
  int32_t locked;  // 1 when lock is not "none" and bps is at least 1, else 0
} vyk_tuner_status;

#ifdef __cplusplus
}  // extern "C"
#endif
