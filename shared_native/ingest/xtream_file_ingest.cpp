// Xtream answers from files: streamed through yajl, or read whole through the
// text ingests when CATALOG_XTREAM_YAJL_STREAMING starts with "0".
#include <cstdlib>
#include <exception>
#include <string>

#include "content/content_store.h"
#include "content/sqlite_statement.h"
#include "frame/logger.h"
#include "ingest/file_stream.h"
#include "ingest/generation_protocol.h"
#include "ingest/outcome_of.h"
#include "ingest/item_rows.h"
#include "ingest/xtream_stream.h"

namespace catalog::content {

namespace {

constexpr const char* kComponent = "ContentStore";

// Streaming is the default: unset, empty or "1" keeps it on, while "0" and anything else beginning
// with 0 turn it off. The environment is read again at every ingest.
bool streaming_enabled() {
  const char* value = std::getenv("CATALOG_XTREAM_YAJL_STREAMING");
  return !(value && value[0] == '0');
}

// Holds an ingest key for the life of one file ingest.
class IngestKey {
 public:
  IngestKey(ContentStore& store, std::string key) : store_(store), key_(std::move(key)) {
    // False when the key is already held; the caller then has to give up the ingest.
    taken_ = store_.take_ingest_key(key_);
  }
  ~IngestKey() {
    // Only the object that took the key gives it back; otherwise a skipped ingest would release
    // the key of the one still running.
    if (taken_) store_.release_ingest_key(key_);
  }
  bool taken() const { return taken_; }

 private:
  ContentStore& store_;
  std::string key_;
  bool taken_ = false;
};

// What differs between the live, VOD and series files, so that ingest_item_file can serve all
// three.
struct ItemFile {
  XtreamKind kind;
  const ItemKind& items;
  const char* name;       // "live", "vod", "series": operation names and keys
  const char* zero_what;  // "channels" or "items"
  void (*prepare)(ContentStore&);
  // A pointer to the member, not the statement itself: these descriptions are constants made
  // before any store has prepared one.
  sqlite3_stmt* ContentStore::*statement;
  // The in-memory ingest used when streaming is switched off.
  void (ContentStore::*whole_text)(int64_t, const char*, size_t);
};

const ItemFile kLiveFile{XtreamKind::kLive,
                         kLiveItems,
                         "live",
                         "channels",
                         prepare_channel_insert,
                         &ContentStore::insert_channel_stmt,
                         &ContentStore::ingest_xtream_live};
const ItemFile kVodFile{XtreamKind::kVod,
                        kVodItems,
                        "vod",
                        "items",
                        prepare_vod_insert,
                        &ContentStore::insert_vod_stmt,
                        &ContentStore::ingest_xtream_vod};
const ItemFile kSeriesFile{XtreamKind::kSeries,
                           kSeriesItems,
                           "series",
                           "items",
                           prepare_series_insert,
                           &ContentStore::insert_series_stmt,
                           &ContentStore::ingest_xtream_series};

// Checks the database, takes the lock and then the key, and only then reads the file. From there
// on, exceptions are logged and turned into an outcome instead of reaching the caller.
IngestOutcome ingest_item_file(ContentStore& store, const ItemFile& file, int64_t provider_id,
                               const std::string& path) {
  // Has to outlive `ingest` below, which is given its c_str().
  const std::string operation = std::string("ingest_xtream_") + file.name + "_from_file";
  if (!store.db) {
    log::error("Database not open: " + operation, kComponent);
    // A negative count stands for an ingest that did not run and becomes kStorage.
    return outcome_of_count(-1);
  }
  std::lock_guard<std::recursive_mutex> guard(store.mutex);
  store.id_cache.clear();
  // For example "live_3_/tmp/a.json". The mutex is recursive and would let the same thread in
  // again, so the key is what stops a nested ingest of the same list. Declared after the lock, it
  // is released before the lock is.
  IngestKey key(store, std::string(file.name) + "_" + std::to_string(provider_id) + "_" + path);
  if (!key.taken()) return {IngestProblem::kSkipped, 0, {}};
  const std::string where = " for provider " + std::to_string(provider_id) + " from " + path;
  try {
    IngestTiming timing("content_" + operation + " provider_id=" + std::to_string(provider_id));
    if (!streaming_enabled()) {
      const std::string text = ingest::read_file(path);
      if (!text.empty()) (store.*file.whole_text)(provider_id, text.data(), text.size());
      // The in-memory ingests return nothing, so the outcome is taken from a count of the
      // provider's content.
      return outcome_of_count(store.count_content(provider_id, file.items.table, std::nullopt));
    }
    const ItemIngest ingest{operation.c_str(), file.items, file.zero_what, file.prepare, false, true};
    // Stays -1 if run_item_ingest returns without calling back, which then reads as not run
    // instead of as an empty list.
    int64_t written = -1;
    run_item_ingest(store, ingest, provider_id, timing, path, [&](int64_t generation) -> int64_t {
      // The statement is looked up when the callback runs, so it is the one the store holds at
      // that moment.
      written = stream_xtream_file(store, file.kind, provider_id, generation, {}, store.*file.statement, path, timing);
      return written;
    });
    return outcome_of_count(written);
  } catch (const std::exception& e) {
    log::error(operation + ": exception" + where + ": " + e.what(), kComponent);
    // Has to be called inside the catch block, as it rethrows the current exception to find its
    // type.
    return outcome_of_current_exception();
  } catch (...) {
    log::error(operation + ": unknown exception" + where, kComponent);
    return outcome_of_current_exception();
  }
}

// The in-memory way for categories, used when streaming is off and again after a streamed attempt
// has failed. It catches nothing itself; its caller turns exceptions into an outcome.
IngestOutcome ingest_categories_whole(ContentStore& store, int64_t provider_id, const std::string& kind,
                                      const std::string& path) {
  const std::string text = ingest::read_file(path);
  if (text.empty()) {
    log::error("ingest_xtream_categories_from_file: Empty content from " + path, kComponent);
    return {IngestProblem::kNothingParsed, 0, "empty file"};
  }
  const int32_t count = store.ingest_xtream_categories(provider_id, kind, text.data(), text.size());
  // -1 means that the text was not a JSON list; a valid list without usable entries gives 0 and
  // becomes kNothingParsed below.
  if (count < 0) return {IngestProblem::kBrokenData, 0, "not a JSON list"};
  return outcome_of_count(count);
}

}  // namespace

IngestOutcome ContentStore::ingest_xtream_live_from_file(int64_t provider_id, const std::string& path) {
  return ingest_item_file(*this, kLiveFile, provider_id, path);
}
IngestOutcome ContentStore::ingest_xtream_vod_from_file(int64_t provider_id, const std::string& path) {
  return ingest_item_file(*this, kVodFile, provider_id, path);
}
IngestOutcome ContentStore::ingest_xtream_series_from_file(int64_t provider_id, const std::string& path) {
  return ingest_item_file(*this, kSeriesFile, provider_id, path);
}

// Two nested try blocks: the inner one covers only the streamed attempt, whose failure leads to a
// second attempt with the whole text; the outer one turns whatever ends that second attempt into
// the outcome.
IngestOutcome ContentStore::ingest_xtream_categories_from_file(int64_t provider_id, const std::string& kind,
                                                               const std::string& path) {
  if (not_open("ingest_xtream_categories_from_file")) return outcome_of_count(-1);
  std::lock_guard<std::recursive_mutex> guard(mutex);
  id_cache.clear();
  // The prefix keeps this apart from the item files: "cats_live_3_/tmp/a" and "live_3_/tmp/a" can
  // be held at the same time.
  IngestKey key(*this, "cats_" + kind + "_" + std::to_string(provider_id) + "_" + path);
  if (!key.taken()) return {IngestProblem::kSkipped, 0, {}};
  try {
    IngestTiming timing("content_ingest_xtream_categories_from_file provider_id=" + std::to_string(provider_id));
    if (!streaming_enabled()) return ingest_categories_whole(*this, provider_id, kind, path);
    try {
      // Scoped to the inner block, so this statement is gone before the fallback prepares its own.
      Statement upsert(db, kCategoryUpsertSql);
      if (!upsert.ok()) throw std::runtime_error("Failed to prepare ingest statement: " + sqlite_message(db));
      int32_t count = 0;
      run_in_transaction(*this, [&] {
        // Category rows belong to no generation, hence the 0; the kind is passed here, where the
        // item files leave it empty.
        count = stream_xtream_file(*this, XtreamKind::kCategories, provider_id, 0, kind, upsert.get(), path, timing);
      });
      timing.items = static_cast<uint64_t>(count);
      timing.mark_db();
      log::info("ingest_xtream_categories_from_file (YAJL): Upserted " + std::to_string(count) +
                    " categories for provider " + std::to_string(provider_id) + " type " + kind,
                kComponent);
      // An empty result is final: only an exception leads to the whole-text attempt.
      return outcome_of_count(count);
    } catch (const std::exception& e) {
      // Logged but not returned, so control goes on to the fallback. Something thrown that is not
      // a std::exception skips it and ends in the outer catch.
      log::error(std::string("ingest_xtream_categories_from_file (YAJL): Exception: ") + e.what(), kComponent);
    }
    return ingest_categories_whole(*this, provider_id, kind, path);
  } catch (const std::exception& e) {
    log::error(std::string("ingest_xtream_categories_from_file: Exception: ") + e.what(), kComponent);
    return outcome_of_current_exception();
  } catch (...) {
    log::error("ingest_xtream_categories_from_file: Unknown exception", kComponent);
    return outcome_of_current_exception();
  }
}

}  // namespace catalog::content
