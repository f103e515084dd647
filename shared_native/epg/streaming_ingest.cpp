// The streamed guide import: a file of any size, plain or gzip, read in
// chunks, cut into programmes by the streaming parser and written in batches.
#include "epg/streaming_ingest.h"

#include "content/sqlite_statement.h"
#include "epg/guide_replacement.h"
#include "epg/import_timing.h"
#include "frame/logger.h"
#include "ingest/file_stream.h"
#include "ingest/ingest_errors.h"
#include "ingest/ingest_limits.h"

namespace catalog::epg {

namespace {
constexpr size_t kChannelListFlush = 1000;

int64_t last_event_id(sqlite3* db) {
  content::Statement last(db, "SELECT COALESCE(MAX(id), 0) FROM events;");
  return last.next_row() ? last.column_int64(0) : 0;
}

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
}  // namespace

void on_xmltv_chunk(const char* data, uint64_t length, void* context) {
  auto* ctx = static_cast<StreamingIngestContext*>(context);
  xmltv::XmltvStreamParser* parser = ctx->parser;
  {
    ImportTimer feed_timer(ImportTimer::kFeed);
    if (parser && data && length > 0) parser->feed(std::string_view(data, length));
  }
  count_feed_call();
  if (!parser) return;
  if (parser->channel_list.size() > kChannelListFlush ||
      parser->pending_programmes.size() > static_cast<size_t>(ctx->store->flush_threshold) ||
      parser->pending_bytes > ctx->store->flush_bytes) {
    ctx->store->flush_parsed_programmes(*parser);
  }
}

void EpgStore::flush_parsed_programmes(xmltv::XmltvStreamParser& parser) {
  std::lock_guard<std::recursive_mutex> guard(mutex);
  ImportTimer flush_timer(ImportTimer::kFlush);
  parser.channel_list.clear();
  for (const xmltv::XmltvProgrammeRecord& p : parser.pending_programmes) {
    if (p.event_channel.empty()) {
      log::warning("Skipping programme with empty channel ID during flush: title='" + p.title + "'", "EpgStore");
      continue;
    }
    insert_event(p.event_channel, p.event_start, p.event_stop, p.title, p.description);
  }
  count_flush(parser.pending_programmes.size());
  parser.pending_programmes.clear();
  parser.pending_bytes = 0;
}

void EpgStore::ingest_xmltv_file_streaming(const std::string& file_path, int32_t hours_before, int32_t hours_after,
                                           bool clear) {
  std::lock_guard<std::mutex> import_guard(import_mutex);
  ImportTimingScope timing;
  xmltv::XmltvStreamParser parser;
  parser.hours_before = hours_before;
  parser.hours_after = hours_after;
  parser.now = unix_now();
  parser.collect_document = false;

  GuideReplacement replacement(*this, clear);
  int64_t last_old_id = 0;
  if (clear) {
    std::lock_guard<std::recursive_mutex> guard(mutex);
    content::exec_batch(db, "UPDATE meta SET channelCount=0, programCount=0, completed=0;");
  } else {
    std::lock_guard<std::recursive_mutex> guard(mutex);
    last_old_id = last_event_id(db);
  }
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
    StreamingIngestContext context{this, &parser};
    ingest::stream_file_with_limit(file_path, on_xmltv_chunk, &context,
                                   ingest::max_ingest_bytes(ingest::kDefaultGuideLimit));
    {
      ImportTimer finish_timer(ImportTimer::kFinish);
      parser.finish();
    }
    if (!parser.root_closed()) throw ingest::DataError("The guide ends before its root element closes");
    flush_parsed_programmes(parser);
    if (!clear) {
      std::lock_guard<std::recursive_mutex> guard(mutex);
      drop_covered_programmes(db, last_old_id);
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
  fix_missing_stop_times();
  invalidate_query_caches();
  log_streaming_import_timing(timing, StreamingThresholds{flush_threshold, flush_bytes, commit_threshold}, count);
}

}  // namespace catalog::epg
