#pragma once
// What every catalogue ingest shares: the provider's generation counters, the
// transaction that writes a new generation beside the visible one, and the
// publish step with its zero-items guard.
//
// A provider's visible rows of a kind are those whose `generation` equals the
// provider's counter of that kind. An ingest writes generation g + 1 inside
// one transaction and publishes it by moving the counter, removing every
// generation but g + 1 and g, and committing. When the provider had visible
// rows and the new source yielded none, it rolls back instead and the old
// catalogue stays (the zero-items guard).
//
// None of these functions locks: callers hold the store's `mutex` and have
// checked that the store is open. Every statement's result is checked: a
// failure rolls back, is logged and thrown as std::runtime_error, so a
// failing COMMIT or counter update never reads as success.

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "content/content_store.h"
#include "ingest/ingest_timing.h"

namespace catalog::content {

// The provider's counter ("live_generation", "vod_generation",
// "series_generation"); 0 when unreadable or missing.
int64_t get_provider_generation(sqlite3* db, int64_t provider_id, const char* column);
// Rows of one provider and generation in "channels", "vod" or "series"; -1
// when they cannot be counted.
int count_generation_rows(sqlite3* db, const char* table, int64_t provider_id, int64_t generation);
// True when the update ran to completion (also when no provider matched).
bool set_provider_generation(sqlite3* db, int64_t provider_id, const char* column, int64_t generation);

struct ScopedTransaction {
  // "BEGIN TRANSACTION;"; SQLite's result code.
  static int begin(ContentStore& store);
  // "ROLLBACK TRANSACTION;" only while the connection is inside a transaction.
  static void rollback(ContentStore& store);
};

// One item kind: its table, counter, category type and full-text flag.
struct ItemKind {
  const char* table;
  const char* counter;
  const char* category_type;
  bool ContentStore::*fts_dirty;
  const char* preserving_suffix;  // ends the zero-items warning
  const char* stream_key;         // the column that names an item across generations
};
extern const ItemKind kLiveItems;
extern const ItemKind kVodItems;
extern const ItemKind kSeriesItems;

// Prepares `stmt` once per store; throws when the statement does not prepare.
void prepare_cached(sqlite3* db, sqlite3_stmt*& stmt, const char* sql);

// Steps an item insert. True when the row was written. A row the database
// refuses on its own terms (a constraint, an oversized value) is false; a
// failure of the storage itself (full, read-only, busy, I/O, out of memory)
// throws, because every later row would fail the same way.
bool step_insert(sqlite3* db, sqlite3_stmt* stmt);

// The store's adult-name test without the lock and without a copy.
inline bool is_adult_name(const ContentStore& store, std::string_view name) {
  return store.adult_regex && !name.empty() && store.adult_regex->matches(name);
}

struct GenerationIngest {
  ContentStore& store;
  const ItemKind& kind;
  int64_t provider_id;
  IngestTiming& timing;
  bool report_items = true;  // whether the published count goes to the timing line
};

// Runs the protocol: reads g and the visible count, begins, removes
// left-overs under g + 1, calls `write_items(g + 1)` (which answers the rows
// written and may throw), then publishes or applies the zero-items guard,
// logging `zero_items_warning` as a warning. Any failure rolls back and is
// passed on. True when a generation was published.
bool run_generation_ingest(const GenerationIngest& ingest, const std::string& zero_items_warning,
                           const std::function<int64_t(int64_t)>& write_items);

// The frame every item ingest runs in: with no open database logs "Database
// not open: <operation>" and returns; otherwise takes the store's lock,
// empties the category id cache when asked, prepares the kind's insert and
// runs the protocol with the zero-items warning of `operation` (with " from
// <path>" when a path is given).
struct ItemIngest {
  const char* operation;
  const ItemKind& kind;
  const char* zero_what;  // "channels" or "items"
  void (*prepare_insert)(ContentStore&);
  bool clear_category_ids;
  bool report_items;
};
void run_item_ingest(ContentStore& store, const ItemIngest& ingest, int64_t provider_id, IngestTiming& timing,
                     const std::string& path, const std::function<int64_t(int64_t)>& write_items);

// BEGIN, `body`, COMMIT, each checked; any failure rolls back, is logged and
// passed on. For writes without generations (category upserts).
void run_in_transaction(ContentStore& store, const std::function<void()>& body);

// "<operation>: parsed zero <what> for provider <id>[ from <path>]<suffix>".
std::string zero_items_warning(const std::string& operation, const char* what, int64_t provider_id,
                               const ItemKind& kind, const std::string& path = {});

}  // namespace catalog::content
