// Window and batch queries: the events of one or many channels that overlap
// a time window (both ends inclusive), through the query caches.
#include <algorithm>
#include <unordered_map>

#include "content/sqlite_statement.h"
#include "epg/cache_keys.h"
#include "epg/epg_store.h"
#include "epg/events_json.h"

namespace catalog::epg {

namespace {
// Ids per batch statement: with the two window bounds the statement stays
// within 900 parameters.
constexpr size_t kBatchChunk = 898;
// An event's keys, numbers and punctuation around its title and description.
constexpr size_t kEventFrame = 80;
}  // namespace

// Expects an object already open in w, which the caller also closes, so callers can add fields of
// their own after these four, as events_to_json does. An empty description is written as null, so
// readers of the JSON see one form for a programme without a text.
void write_event_fields(json::JsonWriter& w, int64_t start, int64_t end, const std::string& title,
                        const std::string& description) {
  w.field_int("start", start);
  w.field_int("end", end);
  w.field_string("title", title);
  if (description.empty()) {
    w.field_null("description");
  } else {
    w.field_string("description", description);
  }
}

std::string events_to_json(const std::vector<EpgEvent>& events) {
  json::JsonWriter w;
  w.begin_array();
  for (const EpgEvent& e : events) {
    w.begin_object();
    write_event_fields(w, e.start_sec, e.end_sec, e.title, e.description);
    // Events without a channel id leave the key out instead of writing an empty string.
    if (!e.epg_channel_id.empty()) w.field_string("epg_channel_id", e.epg_channel_id);
    w.end_object();
  }
  w.end_array();
  return w.take();
}

// Lookup and cache key both use the lower-cased id, so all spellings of a channel share one entry.
// The events carry channel_id as this caller wrote it, and a later hit under another spelling
// returns that first spelling.
std::vector<EpgEvent> EpgStore::get_window(const std::string& channel_id, int64_t from_sec, int64_t to_sec) {
  const std::string lower = ascii_lower(channel_id);
  const std::string key = window_cache_key(lower, from_sec, to_sec);
  if (events_cache) {
    std::vector<EpgEvent> cached = events_cache->get(key);
    // An empty vector counts as a miss. That is consistent with the store step below, which leaves
    // empty windows out of the cache, so a channel without events is queried again each time.
    if (!cached.empty()) return cached;
  }
  std::vector<EpgEvent> events;
  {
    std::lock_guard<std::recursive_mutex> guard(mutex);
    content::Statement stmt(db,
                            "SELECT DISTINCT startSec, endSec, title, description FROM events "
                            "WHERE epgChannelId = ? AND endSec >= ? AND startSec <= ? ORDER BY startSec");
    // A statement that did not prepare gives an empty answer that is not cached, so the next call
    // tries the database again.
    if (!stmt.ok()) return events;
    stmt.bind_text(1, lower);
    stmt.bind_int64(2, from_sec);
    stmt.bind_int64(3, to_sec);
    while (stmt.next_row()) {
      events.push_back(
          EpgEvent{channel_id, stmt.column_int64(0), stmt.column_int64(1), stmt.column_text(2), stmt.column_text(3)});
    }
  }
  if (events_cache && !events.empty()) events_cache->put(key, events);
  return events;
}

// Answers one JSON object whose keys follow the order and spelling of channel_ids; an id given
// twice is written twice. Rows are first sorted into a map by channel, then written out in request
// order, because the database returns them ordered by its own ids.
std::string EpgStore::get_batch(const std::vector<std::string>& channel_ids, int64_t from_sec, int64_t to_sec) {
  const std::string key = batch_cache_key(from_sec, to_sec, channel_ids);
  if (json_cache) {
    std::string cached = json_cache->get(key);
    if (!cached.empty()) return cached;
  }
  json::JsonWriter w;
  w.begin_object();
  // With 900 ids the chunks are 0 to 897 and 898 to 899, so two statements run. An empty list
  // skips the loop and yields {}.
  for (size_t begin = 0; begin < channel_ids.size(); begin += kBatchChunk) {
    const size_t end = std::min(channel_ids.size(), begin + kBatchChunk);
    std::unordered_map<std::string, std::vector<EpgEvent>> results;
    std::unordered_map<std::string, std::string> aliases;
    for (size_t i = begin; i < end; ++i) {
      // Creates an entry even for a channel without rows, which then appears as an empty array
      // instead of missing from the answer.
      results[channel_ids[i]];
      aliases[ascii_lower(channel_ids[i])] = channel_ids[i];
    }
    // Runs after the whole first pass so that exact spellings win: for ch1 and CH1 the first pass
    // leaves ch1 pointing at CH1, and this one points it back at ch1.
    for (size_t i = begin; i < end; ++i) aliases[channel_ids[i]] = channel_ids[i];

    std::string sql = "SELECT DISTINCT epgChannelId, startSec, endSec, title, description FROM events "
                      "WHERE epgChannelId IN (";
    for (size_t i = begin; i < end; ++i) sql += i == begin ? "?" : ",?";
    sql += ") AND endSec >= ? AND startSec <= ? ORDER BY epgChannelId, startSec;";

    bool prepared;
    {
      std::lock_guard<std::recursive_mutex> guard(mutex);
      content::Statement stmt(db, sql);
      prepared = stmt.ok();
      if (prepared) {
        int index = 1;
        for (size_t i = begin; i < end; ++i) stmt.bind_text(index++, ascii_lower(channel_ids[i]));
        stmt.bind_int64(index++, from_sec);
        stmt.bind_int64(index, to_sec);
        while (stmt.next_row()) {
          const std::string row_id = stmt.column_text(0);
          auto target = results.find(row_id);
          if (target == results.end()) {
            const auto alias = aliases.find(ascii_lower(row_id));
            if (alias == aliases.end()) continue;
            // This find succeeds without a check, since every alias value is an id that was also
            // made a key of results.
            target = results.find(alias->second);
          }
          target->second.push_back(EpgEvent{target->first, stmt.column_int64(1), stmt.column_int64(2),
                                            stmt.column_text(3), stmt.column_text(4)});
        }
      }
    }
    // Fallback when the batch statement cannot be prepared: each channel is asked through
    // get_window, which has its own cache and lock.
    if (!prepared) {
      for (size_t i = begin; i < end; ++i) results[channel_ids[i]] = get_window(channel_ids[i], from_sec, to_sec);
    }
    // The whole chunk's text is reserved at once: a day of a thousand
    // channels runs to megabytes, which doubling would copy again and again.
    size_t needed = 0;
    for (size_t i = begin; i < end; ++i) {
      needed += channel_ids[i].size() + 8;
      for (const EpgEvent& e : results[channel_ids[i]]) needed += kEventFrame + e.title.size() + e.description.size();
    }
    // One writer serves all chunks, so the text already written is added to the estimate. An event
    // with a 20 byte title and a 100 byte description counts 80 + 120 = 200 bytes, and the extra
    // eighth adds 25.
    w.reserve(w.view().size() + needed + needed / 8);
    for (size_t i = begin; i < end; ++i) {
      w.key(channel_ids[i].c_str());
      w.begin_array();
      for (const EpgEvent& e : results[channel_ids[i]]) {
        w.begin_object();
        write_event_fields(w, e.start_sec, e.end_sec, e.title, e.description);
        w.end_object();
      }
      w.end_array();
    }
  }
  w.end_object();
  std::string text = w.take();
  // Stored even when no channel has events: the text is at least {}, so an empty string from the
  // cache can only mean a miss.
  if (json_cache) json_cache->put(key, text);
  return text;
}

}  // namespace catalog::epg
