// The streamed guide import: a file of any size, plain or gzip, read in
// chunks, cut into programmes by the streaming parser and written in batches.
#include "epg/streaming_ingest.h"

#include <optional>

#include "content/sqlite_statement.h"
#include "epg/guide_index_upkeep.h"
#include "epg/guide_replacement.h"
#include "epg/import_timing.h"
#include "epg/programme_writer.h"
#include "frame/logger.h"
#include "ingest/file_stream.h"
#include "ingest/ingest_errors.h"
#include "ingest/ingest_limits.h"
#include "xmltv/programme_length.h"

namespace catalog::epg {

namespace {
constexpr size_t kChannelListFlush = 1000;

int64_t last_event_id(sqlite3* db) {
  content::Statement last(db, "SELECT COALESCE(MAX(id), 0) FROM events;");
  return last.next_row() ? last.column_int64(0) : 0;
}

// The count the last import or prune wrote down: a guess is enough here,
// and counting would read a whole index.
int64_t recorded_event_count(sqlite3* db) {
  content::Statement recorded(db, "SELECT programCount FROM meta WHERE id=1;");
  return recorded.next_row() ? recorded.column_int64(0) : 0;
}

// The connection's settings for a bulk import, put back when it ends:
// - no map of the file: pages of a keyed file are decrypted into the page
//   cache whatever the map holds, so mapped pages only add to the memory;
// - temporary files on disk: in memory, the sort that builds an index
//   holds every entry of it at once, so memory would grow with the guide.
class BulkImportSettings {
 public:
  explicit BulkImportSettings(sqlite3* db) : db_(db) {
    content::Statement size(db_, "PRAGMA mmap_size;");
    if (size.next_row()) mmap_size_ = size.column_int64(0);
    size.reset();
    if (mmap_size_ > 0) content::exec_batch(db_, "PRAGMA mmap_size=0;");
    content::Statement store(db_, "PRAGMA temp_store;");
    if (store.next_row()) temp_store_ = store.column_int64(0);
    store.reset();
    if (temp_store_ != 1) content::exec_batch(db_, "PRAGMA temp_store=FILE;");
  }
  ~BulkImportSettings() {
    if (mmap_size_ > 0) content::exec_batch(db_, ("PRAGMA mmap_size=" + std::to_string(mmap_size_) + ";").c_str());
    if (temp_store_ != 1) content::exec_batch(db_, ("PRAGMA temp_store=" + std::to_string(temp_store_) + ";").c_str());
  }
  BulkImportSettings(const BulkImportSettings&) = delete;
  BulkImportSettings& operator=(const BulkImportSettings&) = delete;

 private:
  sqlite3* db_;
  int64_t mmap_size_ = 0;
  int64_t temp_store_ = 1;
};

// Removes the programmes older than `last_old_id` that the rows written
// after it cover: per channel, the span from the first new start to the
// last new end. Ids grow with every insert (a replaced row comes back with
// a new id), so the rows above the mark are exactly this import's.
void drop_covered_programmes(sqlite3* db, int64_t last_old_id) {
  const std::string mark = std::to_string(last_old_id);
  exec_or_throw(db,
                "CREATE TEMP TABLE IF NOT EXISTS import_cover(channel TEXT PRIMARY KEY, lo INTEGER, hi INTEGER);"
                "DELETE FROM import_cover;",
                "Failed to prepare guide replacement");
  exec_or_throw(db,
                ("INSERT INTO import_cover SELECT epgChannelId, MIN(startSec), MAX(MAX(endSec), MAX(startSec) + 1) "
                 "FROM events WHERE id > " + mark + " GROUP BY epgChannelId;")
                    .c_str(),
                "Failed to measure the new guide");
  exec_or_throw(db,
                ("DELETE FROM events WHERE id IN (SELECT e.id FROM import_cover c JOIN events e "
                 "ON e.epgChannelId = c.channel AND e.startSec < c.hi WHERE e.id <= " + mark +
                 " AND MAX(e.endSec, e.startSec + 1) > c.lo);"
                 "DELETE FROM import_cover;")
                    .c_str(),
                "Failed to replace the old guide");
}

// Takes the parser's pending records for the writer: one flush, written on
// the writer's thread.
void hand_over_parsed_programmes(xmltv::XmltvStreamParser& parser, ProgrammeWriter& writer) {
  parser.channel_list.clear();
  count_flush(parser.pending_programmes.size());
  ProgrammeWriter::Batch batch = std::move(parser.pending_programmes);
  parser.pending_programmes.clear();
  parser.pending_programmes.reserve(batch.size());  // the next batch is as large
  parser.pending_bytes = 0;
  writer.hand_over(std::move(batch));
}
}  // namespace

void on_xmltv_chunk(const char* data, uint64_t length, void* context) {
  auto* ctx = static_cast<StreamingIngestContext*>(context);
  xmltv::XmltvStreamParser* parser = ctx->parser;
  {
    ImportTimer feed_timer(ImportTimer::kFeed);
    if (parser && data && length > 0) parser->feed(std::string_view(data, length));
  }
  count_feed_call();
  ctx->fed += length;
  if (ctx->on_fed) ctx->on_fed(ctx->fed);
  if (!parser) return;
  if (parser->channel_list.size() > kChannelListFlush ||
      parser->pending_programmes.size() > static_cast<size_t>(ctx->store->flush_threshold) ||
      parser->pending_bytes > ctx->store->flush_bytes) {
    if (ctx->writer) {
      hand_over_parsed_programmes(*parser, *ctx->writer);
    } else {
      ctx->store->flush_parsed_programmes(*parser);
    }
  }
}

void EpgStore::write_programmes(const std::vector<xmltv::XmltvProgrammeRecord>& programmes) {
  std::lock_guard<std::recursive_mutex> guard(mutex);
  for (const xmltv::XmltvProgrammeRecord& p : programmes) {
    if (p.event_channel.empty()) {
      log::warning("Skipping programme with empty channel ID during flush: title='" + p.title + "'", "EpgStore");
      continue;
    }
    insert_event(p.event_channel, p.event_start, p.event_stop, p.title, p.description);
  }
}

void EpgStore::flush_parsed_programmes(xmltv::XmltvStreamParser& parser) {
  std::lock_guard<std::recursive_mutex> guard(mutex);
  ImportTimer flush_timer(ImportTimer::kFlush);
  parser.channel_list.clear();
  write_programmes(parser.pending_programmes);
  count_flush(parser.pending_programmes.size());
  parser.pending_programmes.clear();
  parser.pending_bytes = 0;
}

void EpgStore::ingest_xmltv_file_streaming(const std::string& file_path, int32_t hours_before, int32_t hours_after,
                                           bool clear, std::function<void(uint64_t)> on_read) {
  std::lock_guard<std::mutex> import_guard(import_mutex);
  ImportTimingScope timing;
  xmltv::take_programmes_without_length();  // this import's count only
  xmltv::XmltvStreamParser parser;
  parser.hours_before = hours_before;
  parser.hours_after = hours_after;
  parser.now = unix_now();
  parser.collect_document = false;

  std::optional<BulkImportSettings> settings;
  {
    std::lock_guard<std::recursive_mutex> guard(mutex);
    settings.emplace(db);
  }
  GuideReplacement replacement(*this, clear);
  int64_t last_old_id = 0;
  int64_t stored_rows = 0;
  if (clear) {
    std::lock_guard<std::recursive_mutex> guard(mutex);
    content::exec_batch(db, "UPDATE meta SET channelCount=0, programCount=0, completed=0;");
  } else {
    std::lock_guard<std::recursive_mutex> guard(mutex);
    last_old_id = last_event_id(db);
    stored_rows = recorded_event_count(db);
  }
  GuideIndexUpkeep indexes(db, stored_rows);
  // One transaction: threshold commits would publish half a guide that may
  // yet turn out broken.
  bool held_before = false;
  auto hold_commits = [&](bool hold) {
    std::lock_guard<std::recursive_mutex> guard(mutex);
    if (hold) held_before = replacing_guide_;
    replacing_guide_ = hold || held_before;
  };
  hold_commits(true);
  try {
    begin_batch();
    {
      ProgrammeWriter writer(*this, indexes);
      StreamingIngestContext context{this, &parser, &writer, std::move(on_read)};
      ingest::stream_file_with_limit(file_path, on_xmltv_chunk, &context,
                                     ingest::max_ingest_bytes(ingest::kDefaultGuideLimit));
      {
        ImportTimer finish_timer(ImportTimer::kFinish);
        parser.finish();
      }
      if (!parser.root_closed()) throw ingest::DataError("The guide ends before its root element closes");
      hand_over_parsed_programmes(parser, writer);
      add_flush_time(writer.finish());
    }
    {
      std::lock_guard<std::recursive_mutex> guard(mutex);
      if (!clear) drop_covered_programmes(db, last_old_id);
      indexes.rebuild();
    }
    commit_batch();
    hold_commits(false);
  } catch (...) {
    hold_commits(false);
    rollback_batch();
    throw;
  }

  std::lock_guard<std::recursive_mutex> guard(mutex);
  fts_rebuild_pending = true;
  const int64_t count = count_events(db);
  update_meta(true, static_cast<int64_t>(parser.channels_by_id.size()), count);
  log_programmes_without_length();
  fix_missing_stop_times();
  invalidate_query_caches();
  log_streaming_import_timing(timing, StreamingThresholds{flush_threshold, flush_bytes, commit_threshold}, count);
}

}  // namespace catalog::epg
