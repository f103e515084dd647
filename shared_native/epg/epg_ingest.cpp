// Writing guide events: the write batch, single and list inserts, the meta
// row, the stop-time repair and the importer of guides held in memory.
#include <pugixml.hpp>

#include <chrono>
#include <stdexcept>
#include <unordered_set>

#include "content/sqlite_statement.h"
#include "epg/epg_store.h"
#include "epg/guide_replacement.h"
#include "epg/import_timing.h"
#include "frame/logger.h"
#include "parsers/text_encoding.h"
#include "xmltv/programme_length.h"
#include "xmltv/time_window.h"
#include "xmltv/xml_node_text.h"
#include "xmltv/xmltv_time.h"

namespace catalog::epg {

namespace {

constexpr const char* kComponent = "EpgStore";
// OR REPLACE first removes a row that collides with a unique index, so the last programme written
// for a slot wins.
constexpr const char* kInsertSql =
    "INSERT OR REPLACE INTO events(epgChannelId, startSec, endSec, title, description) VALUES(?,?,?,?,?);";

}  // namespace

int64_t count_events(sqlite3* db) {
  content::Statement count(db, "SELECT COUNT(*) FROM events;");
  return count.next_row() ? count.column_int64(0) : 0;
}

namespace {

// The result points into the caller's text, so that text must outlive it. Blank text comes back as
// an empty view.
std::string_view trim_space(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

// Empties the guide inside an open batch, so the old rows return if that batch is rolled back. An
// inactive object touches nothing, which lets ingest_xmltv declare one whether or not it clears.
GuideReplacement::GuideReplacement(EpgStore& store, bool active) : store_(store), active_(active) {
  if (!active_) return;
  std::lock_guard<std::recursive_mutex> guard(store_.mutex);
  store_.begin_batch();
  // Keeps insert_event from committing at its threshold, which would publish the deletion along
  // with only part of the new guide.
  store_.replacing_guide_ = true;
  try {
    exec_or_throw(store_.db, "DELETE FROM events;", "Failed to clear guide");
    exec_or_throw(store_.db, "INSERT INTO events_fts(events_fts) VALUES('delete-all');", "Failed to clear guide index");
  } catch (...) {
    // A constructor that throws gets no destructor call, so the flag and the batch are put back
    // here.
    store_.replacing_guide_ = false;
    store_.rollback_batch();
    throw;
  }
}

GuideReplacement::~GuideReplacement() {
  if (!active_) return;
  std::lock_guard<std::recursive_mutex> guard(store_.mutex);
  store_.replacing_guide_ = false;
  store_.rollback_batch();  // nothing left to undo after a successful commit
}

// Does nothing when a batch is open, so callers can join one. IMMEDIATE takes the write lock now,
// so a database locked by another writer fails here and not at the first insert. The insert
// statement is prepared once and kept for later batches.
void EpgStore::begin_batch() {
  std::lock_guard<std::recursive_mutex> guard(mutex);
  if (in_transaction) return;
  if (sqlite3_exec(db, "BEGIN IMMEDIATE TRANSACTION;", nullptr, nullptr, nullptr) != SQLITE_OK) {
    throw std::runtime_error("Failed to begin transaction");
  }
  in_transaction = true;
  rows_in_transaction = 0;
  if (!insert_stmt && sqlite3_prepare_v2(db, kInsertSql, -1, &insert_stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(insert_stmt);
    insert_stmt = nullptr;
    throw std::runtime_error("Failed to prepare insert statement");
  }
}

// A failed COMMIT throws while in_transaction is still set, so a following rollback_batch still
// has a batch to undo.
void EpgStore::commit_batch() {
  std::lock_guard<std::recursive_mutex> guard(mutex);
  if (!in_transaction) return;
  ImportTimer timer(ImportTimer::kCommit);
  if (sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr) != SQLITE_OK) {
    throw std::runtime_error("Failed to commit transaction");
  }
  in_transaction = false;
}

void EpgStore::rollback_batch() {
  std::lock_guard<std::recursive_mutex> guard(mutex);
  if (!in_transaction) return;
  sqlite3_exec(db, "ROLLBACK;", nullptr, nullptr, nullptr);
  in_transaction = false;
  // A rebuild run inside the batch is undone with it.
  fts_rebuild_pending = true;
  // Cached answers may have been read from rows that no longer exist.
  invalidate_query_caches();
}

// Called outside a batch, it opens one for this row, commits it and drops the query caches. Inside
// a batch it only writes and counts the row; the final commit and the caches are left to whoever
// opened the batch.
void EpgStore::insert_event(const std::string& channel_id, int64_t start, int64_t end, const std::string& title,
                            const std::string& description) {
  std::lock_guard<std::recursive_mutex> guard(mutex);
  if (channel_id.empty()) {
    log::warning("Skipping EPG event with empty channel ID: title='" + title + "'", kComponent);
    return;
  }
  const bool owned = !in_transaction;
  if (owned) begin_batch();
  if (!insert_stmt) {
    if (owned) rollback_batch();
    return;
  }
  sqlite3_reset(insert_stmt);
  sqlite3_clear_bindings(insert_stmt);
  // Lower-casing makes "BBC1" and "bbc1" the same channel in the table.
  const std::string id = ascii_lower(channel_id);
  const std::string_view clean_title = trim_space(title);
  const std::string_view clean_description = trim_space(description);
  // Bound without copies: the texts outlive the step, and the bindings are
  // cleared right after it.
  sqlite3_bind_text(insert_stmt, 1, id.data(), static_cast<int>(id.size()), SQLITE_STATIC);
  sqlite3_bind_int64(insert_stmt, 2, start);
  sqlite3_bind_int64(insert_stmt, 3, end);
  // An empty view can hold a null pointer, which SQLite would bind as NULL. The literal keeps an
  // empty title as an empty string, while an empty description is stored as NULL on purpose below.
  sqlite3_bind_text(insert_stmt, 4, clean_title.empty() ? "" : clean_title.data(), static_cast<int>(clean_title.size()),
                    SQLITE_STATIC);
  if (clean_description.empty()) {
    sqlite3_bind_null(insert_stmt, 5);
  } else {
    sqlite3_bind_text(insert_stmt, 5, clean_description.data(), static_cast<int>(clean_description.size()),
                      SQLITE_STATIC);
  }
  const int rc = sqlite3_step(insert_stmt);
  // Read before the reset and any rollback, since later calls on the connection can replace its
  // last error.
  const std::string message = rc == SQLITE_DONE ? std::string() : content::sqlite_message(db);
  sqlite3_reset(insert_stmt);
  sqlite3_clear_bindings(insert_stmt);
  if (rc != SQLITE_DONE) {
    if (owned) rollback_batch();
    throw std::runtime_error("Failed to insert event: " + std::to_string(rc) + " " + message);
  }
  fts_rebuild_pending = true;
  if (owned) {
    commit_batch();
    invalidate_query_caches();
    return;
  }
  ++rows_in_transaction;
  // With a threshold of 2, the second row commits and begin_batch sets the count back to 0, so the
  // fourth row commits next. A threshold of 0 or less never splits a batch.
  if (!replacing_guide_ && commit_threshold > 0 && rows_in_transaction >= commit_threshold) {
    commit_batch();
    begin_batch();
  }
}

void EpgStore::insert_events(const std::vector<EpgEvent>& events) {
  if (events.empty()) return;
  std::lock_guard<std::recursive_mutex> guard(mutex);
  try {
    begin_batch();
    for (const EpgEvent& e : events) insert_event(e.epg_channel_id, e.start_sec, e.end_sec, e.title, e.description);
    commit_batch();
  } catch (...) {
    // Only rows since the last threshold commit are undone; earlier ones are already published.
    rollback_batch();
    throw;
  }
  invalidate_query_caches();
}

// Changes only the row with id 1 and does not create it.
void EpgStore::update_meta(bool completed, int64_t channel_count, int64_t programme_count) {
  std::lock_guard<std::recursive_mutex> guard(mutex);
  content::Statement update(db, "UPDATE meta SET completed=?, channelCount=?, programCount=?, updatedAtSec=? WHERE id=1;");
  if (!update.ok()) return;
  update.bind_int64(1, completed ? 1 : 0);
  update.bind_int64(2, channel_count);
  update.bind_int64(3, programme_count);
  update.bind_int64(4, unix_now());
  update.step();
}

// Taking the count also resets it, so a second call reports nothing new.
void EpgStore::log_programmes_without_length() {
  const int64_t left_out = xmltv::take_programmes_without_length();
  if (left_out < 1) return;
  log::warning("Left out " + std::to_string(left_out) + " programmes whose stop is not after their start",
               kComponent);
}

// Gives each row whose end is not after its start the next later start on the same channel, or its
// own start plus 3600 when none follows: a last programme starting at 9000 ends at 12600. It
// covers the whole table, not just the latest import, and a failure is logged without a throw.
void EpgStore::fix_missing_stop_times() {
  std::lock_guard<std::recursive_mutex> guard(mutex);
  log::info("Fixing missing stop times...", kComponent);
  const auto began = std::chrono::steady_clock::now();
  std::string message;
  // The rows to repair are found through the time index, which holds both
  // times and is a fraction of the table's size, instead of a table scan.
  if (!content::exec_batch(db,
                           "UPDATE events SET endSec = (SELECT COALESCE(MIN(next.startSec), events.startSec + 3600) "
                           "FROM events AS next WHERE next.epgChannelId = events.epgChannelId "
                           "AND next.startSec > events.startSec) "
                           "WHERE id IN (SELECT id FROM events WHERE endSec <= startSec);",
                           &message)) {
    log::error("Failed to fix missing stop times: " + message, kComponent);
    return;
  }
  const int changed = sqlite3_changes(db);
  if (changed >= 1) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count();
    log::info("Fixed " + std::to_string(changed) + " missing stop times in " + std::to_string(ms) + "ms", kComponent);
  }
}

// Parses, writes in a batch, commits, then repairs stop times. The import mutex is taken before
// the store mutex, and the latter only after parsing, so a long parse does not hold up other users
// of the store.
void EpgStore::ingest_xmltv(std::string_view text, int32_t hours_before, int32_t hours_after, bool clear) {
  std::lock_guard<std::mutex> import_guard(import_mutex);
  ImportTimingScope timing;
  xmltv::take_programmes_without_length();  // this import's count only
  const xmltv::TimeWindow window{unix_now(), hours_before, hours_after};
  // With a lower bound of 0 no programme is too old, because each stop tested below is at least 1.
  const int64_t from = hours_before < 1 ? 0 : window.lower();
  const int64_t to = window.upper();

  // The guide is read before anything is written, so text that does not
  // parse leaves the stored guide as it was.
  const std::string utf8 = parsers::to_utf8(text);
  pugi::xml_document doc;
  pugi::xml_parse_result parsed;
  {
    ImportTimer parse_timer(ImportTimer::kParse);
    parsed = doc.load_buffer(utf8.data(), utf8.size(), xmltv::kGuideParseOptions, pugi::encoding_utf8);
  }
  if (!parsed) throw std::runtime_error(std::string("XMLTV parse error: ") + parsed.description());
  const pugi::xml_node tv = doc.child("tv");
  if (!tv) throw std::runtime_error("Invalid XMLTV: no <tv> root element");

  // Lives outside the try block, so when clearing, a throw from update_meta is rolled back as
  // well.
  GuideReplacement replacement(*this, clear);
  std::lock_guard<std::recursive_mutex> guard(mutex);
  // When clearing, this mark belongs to the batch and is undone with it. Otherwise it is written
  // before the batch begins and stays if the import fails.
  update_meta(false, 0, 0);
  std::unordered_set<std::string> channels;
  try {
    begin_batch();
    ImportTimer loop_timer(ImportTimer::kFlush);
    for (pugi::xml_node node = tv.child("programme"); node; node = node.next_sibling("programme")) {
      const std::string channel = node.attribute("channel").value();
      if (channel.empty()) continue;
      const int64_t start = xmltv::parse_xmltv_time(xmltv::attribute_or(node, "start", "start_timestamp"));
      int64_t stop = xmltv::parse_xmltv_time(xmltv::attribute_or(node, "stop", "stop_timestamp"));
      // Must come before a missing stop is filled in from the start, or programmes without a stop
      // would be counted as having no length.
      if (start >= 1 && xmltv::lacks_positive_length(start, stop)) {
        xmltv::count_programme_without_length();
        continue;
      }
      // An end equal to the start is what fix_missing_stop_times later looks for.
      if (stop < 1) stop = start;
      // Keeps what is still running at the lower bound and starts no later than the upper one. A
      // programme without a stop skips the lower test, since its real end is not known yet: one
      // from a week ago stays, while one that ended a week ago goes.
      if (start < 1 || !(stop >= from || stop == start) || start > to) continue;
      insert_event(channel, start, stop, xmltv::child_text(node, "title"), xmltv::child_text(node, "desc"));
      // Ids are collected as written, before insert_event lower-cases them, so two spellings of
      // one channel count twice.
      channels.insert(channel);
    }
    loop_timer.stop();
    commit_batch();
  } catch (...) {
    rollback_batch();
    throw;
  }
  // The channel count covers this import only, while the programme count covers the whole table,
  // including rows kept from earlier imports.
  update_meta(true, static_cast<int64_t>(channels.size()), count_events(db));
  fts_rebuild_pending = true;
  log_programmes_without_length();
  // Runs before the caches are dropped, so no cached answer keeps an unrepaired end time.
  fix_missing_stop_times();
  invalidate_query_caches();
  log_memory_import_timing(timing, count_events(db));
}

}  // namespace catalog::epg
