#pragma once
// The catalogue database: one SQLite (SQLCipher, FTS5) file holding the
// providers, their categories, live channels, movies (`vod`), series,
// favourites, a key/value `metadata` table and three full-text indexes.
//
// Ownership and lifetime: the caller that constructs a store owns it; inside
// the core other components borrow it and never free it. Several store
// objects may be open on one file at once (the UI's, the sync engine's,
// the streaming proxy's short-lived ones); they share nothing in memory and
// meet only through SQLite's file locking (WAL, 5 s busy timeout).
//
// Open state: decided once by the constructor. A store whose file could not
// be opened, keyed or given its schema is "not open" for its whole life; its
// operations log "Database not open: <operation>" (component "ContentStore")
// unless said otherwise, and return their empty result.
//
// Threads: every operation takes `mutex` (recursive) for its whole run, so a
// caller that holds it may nest operations. Whole constructions of all stores
// of the process are serialised on content_open_mutex. Lock order:
// content_open_mutex, then a store's `mutex`, then its `ingest_keys_mutex`.
//
// Visibility rule of every browse, count, search and coverage read (see
// visibility_sql.h): current generation of the item's kind, item and category
// not hidden, adult item or category only while the provider's filter_adult
// is off, provider and category rows present.

#include <sqlite3.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "content/adult_name_pattern.h"
#include "content/lru_id_cache.h"
#include "content/records.h"
#include "content/ingest_outcome.h"

namespace catalog::content {

// Held by every store constructor for its whole open sequence.
extern std::mutex content_open_mutex;

inline constexpr int kSchemaVersion = 13;

// A short-lived store (the streaming proxy opens one per live stream) never
// recovers the live file from its ".shadow" snapshot: only a long-lived owner
// of the file may decide that the live file is lost.
enum class StoreLifetime { kLongLived, kShortLived };

// The row to write when a save or an import names a provider that exists.
// The generations and the sync engine's bookkeeping belong to the row: a
// caller's record never carries them, and resetting them made every start
// ingest each catalogue and guide again. They are dropped only when the
// source they describe changed (another address, account or kind; for the
// guide time, another guide address), so the next sync fetches it anew.
ProviderRecord merge_found_provider(const ProviderRecord& stored, const ProviderRecord& record);

class ContentStore {
 public:
  // Runs the open sequence on `db_path`. Throws std::runtime_error only when
  // the schema conflicts with the file even after its tables were dropped;
  // every other failure leaves a store that is not open.
  explicit ContentStore(std::string db_path, StoreLifetime lifetime = StoreLifetime::kLongLived);
  ~ContentStore();
  ContentStore(const ContentStore&) = delete;
  ContentStore& operator=(const ContentStore&) = delete;

  bool is_open() const;
  const std::string& path() const { return db_path; }

  // --- Snapshots, metadata, adult names (content_store.cpp, content_snapshots.cpp)
  // Whole-file online copy of the live database into `destination`, keyed
  // like the live file. Refuses to overwrite a ".shadow" file from a store
  // without providers.
  bool backup_to(const std::string& destination);
  // Copies `source` over the live database when it holds providers; empties
  // the id cache and marks every full-text index dirty.
  bool restore_from(const std::string& source);
  void finalize_cached_statements();
  void set_metadata(const std::string& key, const std::string& value);
  std::string get_metadata(const std::string& key);
  // An empty or invalid pattern selects the default.
  void set_adult_regex(const std::string& pattern);
  bool matches_adult_pattern(const std::string& name);

  // --- Providers (content_providers.cpp)
  int64_t create_or_get_provider(const std::string& name, const std::string& type, const std::string& url,
                                 const std::string& username, const std::string& password);
  int64_t create_or_get_provider_struct(const ProviderRecord& record);
  void update_provider(const ProviderRecord& record);
  // Writes only the given columns of the row, so edits and generation
  // counters written meanwhile by others stay.
  void update_provider_sync_columns(int64_t id, const ProviderSyncColumns& columns);
  int64_t get_provider_id(const std::string& name);
  std::vector<ProviderRecord> get_all_providers();
  std::optional<ProviderRecord> get_provider(int64_t id);
  // The first provider row (lowest id) with exactly this name and type.
  std::optional<ProviderRecord> find_provider(const std::string& name, const std::string& type);
  void prune_provider(int64_t id);
  void set_provider_filter_adult(int64_t provider_id, bool filter_adult);
  // Peers off the machine get kMaskedPassword in place of every stored password.
  static constexpr const char* kMaskedPassword = "********";
  std::string list_providers_json(bool mask_passwords = false);

  // --- Browse (content_browse.cpp)
  std::vector<CategoryRecord> get_categories(int64_t provider_id, const std::string& type);
  std::vector<ChannelRecord> get_channels_by_category(int64_t category_id);
  std::vector<VodRecord> get_vod_by_category(int64_t category_id);
  std::vector<SeriesRecord> get_series_by_category(int64_t category_id);
  bool has_content(int64_t provider_id, const std::string& table, const std::optional<std::string>& type);
  int32_t count_content(int64_t provider_id, const std::string& table, const std::optional<std::string>& type);
  std::string get_channels_page_json(int64_t category_id, int32_t limit, int32_t offset, bool include_hidden,
                                     bool include_adult, const std::string& sort);
  std::string get_vod_page_json(int64_t category_id, int32_t limit, int32_t offset, bool include_hidden,
                                bool include_adult, const std::string& sort);
  std::string get_series_page_json(int64_t category_id, int32_t limit, int32_t offset, bool include_hidden,
                                   bool include_adult, const std::string& sort);
  std::string list_categories_json(int64_t provider_id, const std::string& type);

  // --- Category index and summaries (content_categories.cpp)
  std::string get_category_index_json(const std::string& type, bool include_hidden, bool include_adult,
                                      const std::string& sort);
  std::string get_category_summaries_json(bool include_hidden, bool include_adult, const std::string& sort);

  // --- Hidden and adult flags, favourites (content_flags.cpp, content_favorites.cpp)
  void set_category_hidden(int64_t provider_id, const std::string& type, const std::string& name, bool hidden);
  // `table` is "channels", "vod" or "series"; any other name changes nothing.
  void set_item_hidden(const std::string& table, int64_t provider_id, int64_t stream_id, bool hidden);
  void set_category_adult(int64_t provider_id, const std::string& type, const std::string& source_id, bool is_adult);
  void set_item_adult(const std::string& table, int64_t provider_id, int64_t stream_id, bool is_adult);
  void reset_all_hidden_flags();
  // The filter page's update: each list given replaces what the provider
  // hides of its sort (category names of every kind; live channels by stream
  // id); a list not given leaves its flags as they are.
  void replace_hidden_filters(int64_t provider_id, const std::optional<std::vector<std::string>>& category_names,
                              const std::optional<std::vector<int64_t>>& channel_stream_ids);
  void add_favorite(int64_t provider_id, const std::string& type, int64_t stream_id, const std::string& series_id,
                    const std::string& name, const std::string& logo);
  void remove_favorite(int64_t provider_id, const std::string& type, int64_t stream_id, const std::string& series_id);
  bool is_favorite(int64_t provider_id, const std::string& type, int64_t stream_id, const std::string& series_id);
  // Newest first; an empty type lists every favourite.
  std::string get_favorites_json(const std::string& type);

  // --- Named catalogue reads (catalog_reads.h) on the store's connection:
  // runs `read(db)` under `mutex` and returns what it returns. `db` is null
  // when the store is not open; the reads then give their empty answer.
  template <typename Read>
  auto with_connection(Read&& read) {
    std::lock_guard<std::recursive_mutex> guard(mutex);
    return std::forward<Read>(read)(db);
  }

  // --- Raw query, stream URL, guide coverage (content_query.cpp, guide_coverage.cpp)
  std::string execute_query_json(const std::string& sql);
  // The same with `?` placeholders bound to `params` in order: request text
  // reaches the statement only as bound values.
  using QueryValue = std::variant<int64_t, std::string>;
  std::string execute_query_json(const std::string& sql, const std::vector<QueryValue>& params);
  std::string get_channel_stream_url(int64_t provider_id, int64_t stream_id);
  // The container extension of a current movie row ("" when the row has
  // none); nothing when the provider holds no such movie.
  std::optional<std::string> get_vod_container_extension(int64_t provider_id, int64_t stream_id);
  // Attaches the guide database at `guide_path` for the call; the answer is
  // cached for 5 s while the guide's stamp is unchanged.
  std::string get_epg_data_coverage_json(const std::string& guide_path);

  // --- Full-text search (content_search.cpp). The ensure operations take no
  // lock: callers hold `mutex`.
  void ensure_channels_fts();
  void ensure_vod_fts();
  void ensure_series_fts();
  std::string search_channels_json(const std::string& query, int limit, int offset, bool include_hidden,
                                   bool include_adult);
  std::string search_vod_json(const std::string& query, int limit, int offset, bool include_hidden, bool include_adult);
  std::string search_series_json(const std::string& query, int limit, int offset, bool include_hidden,
                                 bool include_adult);
  std::string find_series_id_by_name(int64_t provider_id, const std::string& name);

  // --- Catalogue ingest (shared_native/ingest/). Each ingest of live
  // channels, movies or series writes a new generation of one provider and
  // kind and publishes it in one transaction (generation_protocol.h); when the
  // provider had visible rows and the source yields none, the old catalogue
  // stays and a warning is logged. Every operation runs on the caller's
  // thread under `mutex`. A store that is not open logs "Database not open:
  // <operation>" and returns. Unless said otherwise, a failure of reading,
  // parsing or writing rolls back, leaves the published catalogue as it was
  // and throws std::runtime_error (the table functions record it as the
  // thread's last error).

  // M3U playlist text (plain, or gzip starting 1F 8B) or file.
  void ingest_m3u(int64_t provider_id, const char* data, size_t length);
  // The file ingests answer the rows written (-1 when the store is not open).
  int64_t ingest_m3u_from_file(int64_t provider_id, const std::string& path);

  // An HDHomeRun line-up (a JSON array of objects with "GuideName",
  // "GuideNumber" and "URL"), as text or from a file (read whole, gzip
  // inflated, before the lock is taken). All channels share the provider's
  // category "Live TV". Text that is not JSON, or not an array, counts as an
  // empty line-up; a member of a non-string type throws "INCORRECT_TYPE: ...".
  // `json` need not be NUL-terminated and is not kept after the call.
  int64_t ingest_hdhomerun_lineup(int64_t provider_id, const char* json, size_t length);
  int64_t ingest_hdhomerun_lineup_from_file(int64_t provider_id, const std::string& path);
  // Fetches the line-up at `url` (blocking, on the caller's thread, before
  // the lock is taken) and ingests it. False when the download did not
  // complete with a 2xx answer: nothing was ingested (the fetch has logged
  // why). Ingest failures throw as above.
  bool ingest_hdhomerun_lineup_from_url(int64_t provider_id, const std::string& url);

  // Xtream panel answers held whole (simdjson DOM). Non-objects and nameless
  // elements are skipped. Invalid JSON or a root that is not an array counts
  // as zero items. The category ingest upserts rows of one kind, without
  // generations.
  void ingest_xtream_live(int64_t provider_id, const char* json, size_t length);
  void ingest_xtream_vod(int64_t provider_id, const char* json, size_t length);
  void ingest_xtream_series(int64_t provider_id, const char* json, size_t length);
  // The count of categories written; -1 when the text is not a JSON list.
  int32_t ingest_xtream_categories(int64_t provider_id, const std::string& kind, const char* json, size_t length);

  // Xtream answers streamed from a file (plain or gzip) through yajl, one row
  // per object of the top-level array, memory bounded by the chunks in
  // flight. CATALOG_XTREAM_YAJL_STREAMING starting "0" reads the file whole
  // through the text ingests instead. A call whose (kind, provider, path) is
  // already being ingested on this thread returns at once. These catch their
  // own failures, log them and roll back; they never throw, and answer what
  // became of the file (a zero-row answer is kNothingParsed).
  IngestOutcome ingest_xtream_live_from_file(int64_t provider_id, const std::string& path);
  IngestOutcome ingest_xtream_vod_from_file(int64_t provider_id, const std::string& path);
  IngestOutcome ingest_xtream_series_from_file(int64_t provider_id, const std::string& path);
  // kBrokenData when the file is neither streamed nor read whole as a JSON
  // list; kNothingParsed when it held no category.
  IngestOutcome ingest_xtream_categories_from_file(int64_t provider_id, const std::string& kind,
                                                   const std::string& path);

  // The id of the provider's category (type, source id), created with `name`
  // (or the source id when empty) and the adult flag of the name or source id
  // when missing; -1 when it cannot be created. Ids are cached in `id_cache`.
  int64_t get_or_create_category(int64_t provider_id, const std::string& type, const std::string& source_id,
                                 const std::string& name);
  // Whether `key` was free (and is now taken); give it back with release.
  bool take_ingest_key(const std::string& key);
  void release_ingest_key(const std::string& key);

  // Fields: the ingest operations use them under `mutex`.
  sqlite3* db = nullptr;
  const std::string db_path;
  mutable std::recursive_mutex mutex;
  LruIdCache id_cache;
  std::mutex ingest_keys_mutex;
  std::unordered_set<std::string> ingest_keys;
  sqlite3_stmt* insert_category_stmt = nullptr;
  sqlite3_stmt* select_category_id_stmt = nullptr;
  sqlite3_stmt* insert_channel_stmt = nullptr;
  sqlite3_stmt* insert_vod_stmt = nullptr;
  sqlite3_stmt* insert_series_stmt = nullptr;
  bool channels_fts_dirty = true;
  bool vod_fts_dirty = true;
  bool series_fts_dirty = true;
  std::optional<AdultNamePattern> adult_regex;
  // Empty until computed once: a guide being written answers from here.
  std::string epg_coverage_json;
  int64_t epg_coverage_stamp = -1;
  int64_t epg_coverage_time = 0;

 private:
  enum class SchemaOutcome { kReady, kUnusable };
  // Schema batch and migration steps; kUnusable when the file cannot be
  // read or written (busy, I/O, full, not a database): the store stays closed.
  SchemaOutcome ensure_schema(int& failure_code, std::string& failure_text);
  void run_migration_step(int step);
  void rebuild_item_table(const char* table);
  // Runs one migration statement. A failure of the storage itself (busy,
  // I/O, full, unreadable) is remembered and ends the migration before its
  // version is written; an SQL error (a column already there) is ignored.
  bool run_migration_sql(const std::string& sql);
  bool open_connection();
  void recover_from_snapshot(bool live_file_was_new);
  bool recover_unreadable_live_file();
  bool not_open(const char* operation) const;

  const StoreLifetime lifetime_;
  int migration_failure_code_ = SQLITE_OK;
  std::string migration_failure_text_;
};

}  // namespace catalog::content
