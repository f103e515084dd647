#pragma once
// EpgStore: the programme guide, one SQLite database file (tables `events`,
// `events_fts`, `meta`; version 2 in PRAGMA user_version).
//
// Ownership: made by open(), owned by the caller (through the table, from
// catalog_epg_open to catalog_epg_close); the store owns its connection,
// statements and caches. Several stores may be open on one file; they share
// data only through the file, and each keeps its own caches.
//
// Threads: every operation takes `mutex` (recursive) for its database work,
// so the sync engine's maintenance thread, API workers and the UI may share
// one store. An import also holds `import_mutex` for its whole run, so two
// imports into one store run one after the other; the streaming import
// writes its batches on a writer thread of its own, which takes `mutex` per
// batch, letting queries in between. Lock order:
// import_mutex, then mutex; a store never holds the content store's lock
// while it holds its own. Opening is serialised process-wide.
//
// Full-text index: `events_fts` is external-content and has no triggers;
// every write marks it stale and the next search rebuilds it.
//
// Failures of writers are std::runtime_error with the texts the table hands
// on; readers answer empty results for database problems.

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "epg/epg_event.h"
#include "epg/query_cache.h"

namespace catalog::xmltv {
class XmltvStreamParser;
struct XmltvProgrammeRecord;
}

namespace catalog::epg {

extern std::mutex epg_open_mutex;

class EpgStore {
 public:
  // Throws std::runtime_error with the open failure's text.
  static std::unique_ptr<EpgStore> open(const std::string& path);
  ~EpgStore();
  EpgStore(const EpgStore&) = delete;
  EpgStore& operator=(const EpgStore&) = delete;

  // Write batch and writers (epg_ingest.cpp).
  void begin_batch();
  void commit_batch();
  void rollback_batch();
  void insert_event(const std::string& channel_id, int64_t start, int64_t end, const std::string& title,
                    const std::string& description);
  void insert_events(const std::vector<EpgEvent>& events);
  void update_meta(bool completed, int64_t channel_count, int64_t programme_count);
  void fix_missing_stop_times();
  // Logs how many programmes this thread's import left out for want of a
  // positive length, and starts that count again.
  void log_programmes_without_length();
  // Imports a guide held in memory; programmes outside [now - before, now +
  // after] are skipped (an hour count below 1 leaves its side open). With
  // `clear` the guide is replaced as a whole when the import succeeds and
  // stays as it was when it fails.
  void ingest_xmltv(std::string_view text, int32_t hours_before, int32_t hours_after, bool clear);
  // The same for a guide file of any size, plain or gzip (streaming_ingest.cpp),
  // in one transaction. Without `clear` the import replaces, for every
  // channel it has programmes for, the programmes of that channel in the
  // span its new ones cover, so a re-import leaves one programme per slot.
  // A file that ends before the root element closes is an
  // ingest::DataError, one beyond the guide size limit an
  // ingest::SizeLimitError; either way the guide stays as it was.
  // `on_read`, when set, hears the guide bytes read so far after each chunk.
  void ingest_xmltv_file_streaming(const std::string& path, int32_t hours_before, int32_t hours_after, bool clear,
                                   std::function<void(uint64_t)> on_read = {});
  void flush_parsed_programmes(xmltv::XmltvStreamParser& parser);
  // Writes records taken from the parser inside the open batch, skipping
  // those without a channel id.
  void write_programmes(const std::vector<xmltv::XmltvProgrammeRecord>& programmes);

  // Queries (epg_queries.cpp, epg_now_playing.cpp, epg_search.cpp).
  std::vector<EpgEvent> get_window(const std::string& channel_id, int64_t from_sec, int64_t to_sec);
  std::string get_batch(const std::vector<std::string>& channel_ids, int64_t from_sec, int64_t to_sec);
  std::string now_playing_json(const std::vector<std::string>& channel_ids, int64_t at_sec);
  std::string search_json(const std::string& text, int32_t limit, int32_t offset);
  std::string meta_json();
  std::vector<std::string> list_channel_ids();
  void ensure_fts_index();
  void invalidate_query_caches();

  // Retention and maintenance (epg_retention.cpp). Prunes answer the number
  // of events deleted and throw when a statement fails.
  int32_t prune(int64_t cutoff);
  int32_t prune_channel(const std::string& channel_id, int64_t cutoff);
  // Every event that ended before its channel's cutoff: for a channel of
  // `catch_up` (lower-case ids) its own when it lies before `default_cutoff`
  // (a catch-up channel with a shorter archive keeps everything), for any
  // other the default. One statement in one transaction.
  int32_t prune_outside_retention(const std::unordered_map<std::string, int64_t>& catch_up, int64_t default_cutoff);
  // Compacts the file and empties its write-ahead log. Throws with SQLite's
  // message when VACUUM fails.
  void vacuum();

  sqlite3* db = nullptr;
  std::string path;
  sqlite3_stmt* insert_stmt = nullptr;
  sqlite3_stmt* channel_ids_stmt = nullptr;
  sqlite3_stmt* prune_stmt = nullptr;
  sqlite3_stmt* prune_channel_stmt = nullptr;
  bool in_transaction = false;
  bool fts_rebuild_pending = true;
  int32_t rows_in_transaction = 0;
  std::unique_ptr<QueryCache<std::string>> json_cache;
  std::unique_ptr<QueryCache<std::vector<EpgEvent>>> events_cache;
  int32_t flush_threshold = 5000;
  uint64_t flush_bytes = 8388608;
  int32_t commit_threshold = 50000;

  mutable std::recursive_mutex mutex;
  std::mutex import_mutex;

 private:
  EpgStore() = default;
  void create_schema();
  void migrate_to_v2();
  // While an import replaces the whole guide, its batch is never committed
  // part-way: the old guide stays until the new one is complete.
  bool replacing_guide_ = false;
  friend class GuideReplacement;
};

// Lower-cases ASCII letters only.
std::string ascii_lower(std::string_view text);
int64_t unix_now();
// "SELECT COUNT(*) FROM events", 0 when unavailable.
int64_t count_events(sqlite3* db);
// Runs a statement that must succeed; throws "<what>: <SQLite message>".
void exec_or_throw(sqlite3* db, const char* sql, const std::string& what);

}  // namespace catalog::epg
