// The streamed guide import: a file of any size, plain or gzip, read in
// chunks, cut into programmes by the streaming parser and written in batches.
#include "epg/streaming_ingest.h"

#include "content/sqlite_statement.h"
#include "epg/guide_replacement.h"
#include "epg/import_timing.h"
#include "frame/logger.h"
#include "ingest/file_stream.h"

namespace catalog::epg {

namespace {
constexpr size_t kChannelListFlush = 1000;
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
  if (clear) {
    std::lock_guard<std::recursive_mutex> guard(mutex);
    content::exec_batch(db, "UPDATE meta SET channelCount=0, programCount=0, completed=0;");
  }
  try {
    begin_batch();
    StreamingIngestContext context{this, &parser};
    ingest::stream_file(file_path, on_xmltv_chunk, &context);
    {
      ImportTimer finish_timer(ImportTimer::kFinish);
      parser.finish();
    }
    flush_parsed_programmes(parser);
    commit_batch();
  } catch (...) {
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
