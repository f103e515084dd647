// Table functions of the guide store: argument checks and conversions onto
// EpgStore members, run inside the table guards.
#include <simdjson.h>

#include <cstring>
#include <string_view>

#include "content/content_store.h"
#include "epg/epg_retention.h"
#include "epg/epg_store.h"
#include "epg/events_json.h"
#include "epg/url_ingest.h"
#include "frame/byte_order_mark.h"
#include "frame/last_error.h"
#include "frame/table_guard.h"
#include "frame/vyk_functions.h"
#include "xmltv/json_string_list.h"

using catalog::epg::EpgEvent;
using catalog::epg::EpgStore;
using vyk::api::copy_to_c_string;
using vyk::api::reporting;
using vyk::api::set_last_error;

namespace {

EpgStore* as_store(void* epg) { return static_cast<EpgStore*>(epg); }

// Reports "Store is null" and answers false for a null handle.
bool have_store(void* epg) {
  if (epg) return true;
  set_last_error("Store is null");
  return false;
}

// Reads an array of event objects for insert_events. A text that is not a JSON array throws, while
// a single unusable item is skipped and the rest are kept.
std::vector<EpgEvent> events_from_json(const char* json) {
  std::string_view text(json);
  text = catalog::util::without_bom(text);
  // The parsed array and its strings are held by the parser, so it has to outlive the loop, and
  // each text is copied into the event before the function returns.
  simdjson::dom::parser parser;
  simdjson::dom::array array;
  if (parser.parse(simdjson::padded_string(text)).get_array().get(array) != simdjson::SUCCESS) {
    throw std::runtime_error("Invalid events JSON array");
  }
  std::vector<EpgEvent> events;
  for (simdjson::dom::element item : array) {
    EpgEvent e;
    std::string_view id;
    int64_t start = 0;
    // Channel id and start are required: an item without them, with another type in their place,
    // or that is no object at all is passed over.
    if (item["epg_channel_id"].get_string().get(id) != simdjson::SUCCESS) continue;
    if (item["start"].get_int64().get(start) != simdjson::SUCCESS) continue;
    e.epg_channel_id = std::string(id);
    e.start_sec = start;
    // A missing or unreadable end makes the event end when it starts, so start 100 without an end
    // is stored as 100 to 100.
    if (item["end"].get_int64().get(e.end_sec) != simdjson::SUCCESS) e.end_sec = start;
    std::string_view title, description;
    e.title = item["title"].get_string().get(title) == simdjson::SUCCESS ? std::string(title) : "No Title";
    if (item["description"].get_string().get(description) == simdjson::SUCCESS) e.description = std::string(description);
    events.push_back(std::move(e));
  }
  return events;
}

}  // namespace

extern "C" void* catalog_epg_open(const char* db_path) {
  return reporting<void*>(nullptr, [&]() -> void* {
    if (!db_path) {
      set_last_error("Database path is null");
      return nullptr;
    }
    // Ownership passes to the caller as a plain pointer, which catalog_epg_close later deletes.
    return EpgStore::open(db_path).release();
  });
}

extern "C" void catalog_epg_close(void* epg) {
  // Deleting a null pointer does nothing, so a null handle needs no check here.
  vyk::api::quiet_void([&] { delete as_store(epg); });
}

extern "C" void catalog_epg_rebuild_fts_index(void* epg) {
  if (!epg) return;
  vyk::api::quiet_void([&] {
    // There is no return value to carry a failure, so its text is left in the last error for the
    // caller to read.
    try {
      as_store(epg)->ensure_fts_index();
    } catch (const std::exception& e) {
      set_last_error(e.what());
    }
  });
}

// Answers 0 on success and 1 on failure, as do the other ingest and insert functions here; the
// reason is then in the last error.
extern "C" int32_t catalog_epg_ingest_xmltv_buffer(void* epg, const char* data, int32_t len, int32_t hours_before,
                                                   int32_t hours_after, bool clear_existing) {
  return reporting<int32_t>(1, [&]() -> int32_t {
    if (!have_store(epg)) return 1;
    if (!data) {
      set_last_error("XMLTV data is null");
      return 1;
    }
    // A negative length means the text ends at its first zero byte. Any other length is taken as
    // the exact byte count, so 0 is an empty text and data needs no terminator.
    const std::string_view text = len < 0 ? std::string_view(data) : std::string_view(data, static_cast<size_t>(len));
    as_store(epg)->ingest_xmltv(text, hours_before, hours_after, clear_existing);
    return 0;
  });
}

// Null stands for an error, while a channel without events in the window answers an empty array.
extern "C" char* catalog_epg_get_events(void* epg, const char* channel_id, int64_t start_sec, int64_t end_sec) {
  return reporting<char*>(nullptr, [&]() -> char* {
    if (!have_store(epg)) return nullptr;
    if (!channel_id) {
      set_last_error("Channel ID is null");
      return nullptr;
    }
    return copy_to_c_string(catalog::epg::events_to_json(as_store(epg)->get_window(channel_id, start_sec, end_sec)));
  });
}

extern "C" char* catalog_epg_get_events_batch(void* epg, const char* channel_ids_json, int64_t start_sec,
                                              int64_t end_sec) {
  return reporting<char*>(nullptr, [&]() -> char* {
    if (!have_store(epg)) return nullptr;
    // Null, text that is not an array and entries that are not strings do not count as errors:
    // what remains is the list of usable ids, and an empty list answers {}.
    const auto ids = catalog::xmltv::read_json_string_array(channel_ids_json).items;
    return copy_to_c_string(as_store(epg)->get_batch(ids, start_sec, end_sec));
  });
}

extern "C" char* catalog_epg_search(void* epg, const char* query, int32_t limit, int32_t offset) {
  // A missing handle or query answers null without setting a message, unlike the neighbouring
  // queries.
  if (!epg || !query) return nullptr;
  return vyk::api::quiet<char*>(nullptr, [&]() -> char* {
    try {
      return copy_to_c_string(as_store(epg)->search_json(query, limit, offset));
    } catch (const std::exception& e) {
      set_last_error(e.what());
      return nullptr;
    }
  });
}

extern "C" char* catalog_epg_get_now_playing(void* epg, const char* channel_ids_json, int64_t at_sec) {
  return reporting<char*>(nullptr, [&]() -> char* {
    if (!have_store(epg)) return nullptr;
    // An empty list has a wider meaning here than in the batch query: it asks for every channel,
    // so null or unreadable JSON does the same. An at_sec of 0 stands for the present moment.
    const auto ids = catalog::xmltv::read_json_string_array(channel_ids_json).items;
    return copy_to_c_string(as_store(epg)->now_playing_json(ids, at_sec));
  });
}

extern "C" char* catalog_epg_get_meta(void* epg) {
  return reporting<char*>(nullptr, [&]() -> char* {
    if (!have_store(epg)) return nullptr;
    return copy_to_c_string(as_store(epg)->meta_json());
  });
}

extern "C" char* catalog_epg_list_channel_ids(void* epg) {
  return reporting<char*>(nullptr, [&]() -> char* {
    if (!have_store(epg)) return nullptr;
    catalog::json::JsonWriter w;
    w.begin_array();
    for (const std::string& id : as_store(epg)->list_channel_ids()) w.value_string(id);
    w.end_array();
    return copy_to_c_string(w.take());
  });
}

// Answers the number of deleted events. Failure is -1 because 0 is a normal result when nothing
// was old enough.
extern "C" int32_t catalog_epg_prune(void* epg, int64_t cutoff_sec) {
  return reporting<int32_t>(-1, [&]() -> int32_t {
    if (!have_store(epg)) return -1;
    return as_store(epg)->prune(cutoff_sec);
  });
}

// The last parameter is unnamed and has no effect; only hours_before reaches the policy. Both
// handles are checked together, so the message does not tell which one was null.
extern "C" int32_t catalog_epg_run_retention_policy(void* content, void* epg, int32_t hours_before, int32_t) {
  return reporting<int32_t>(-1, [&]() -> int32_t {
    if (!content || !epg) {
      set_last_error("Store is null");
      return -1;
    }
    return catalog::epg::run_retention_policy(*static_cast<catalog::content::ContentStore*>(content), *as_store(epg),
                                              hours_before);
  });
}

// Answers 0 on success and 1 on failure, for instance when a write batch is still open and the
// store's vacuum throws.
extern "C" int32_t catalog_epg_vacuum(void* epg) {
  return reporting<int32_t>(1, [&]() -> int32_t {
    if (!have_store(epg)) return 1;
    as_store(epg)->vacuum();
    return 0;
  });
}

extern "C" int32_t catalog_epg_insert_event(void* epg, const char* channel_id, int64_t start, int64_t end,
                                            const char* title, const char* description) {
  return reporting<int32_t>(1, [&]() -> int32_t {
    if (!have_store(epg)) return 1;
    if (!channel_id || !title) {
      set_last_error("Channel ID or title is null");
      return 1;
    }
    // A null description is stored as empty text, which write_event_fields turns back into null
    // when the event is read. A null title is refused instead, with no placeholder as in the JSON
    // form.
    as_store(epg)->insert_event(channel_id, start, end, title, description ? description : "");
    return 0;
  });
}

extern "C" int32_t catalog_epg_insert_events_json(void* epg, const char* events_json) {
  return reporting<int32_t>(1, [&]() -> int32_t {
    if (!have_store(epg)) return 1;
    if (!events_json) {
      set_last_error("Events JSON is null");
      return 1;
    }
    // The whole text is parsed before the insert begins, so an invalid array throws without any
    // event having been written.
    as_store(epg)->insert_events(events_from_json(events_json));
    return 0;
  });
}

extern "C" char* catalog_content_get_epg_data_coverage(void* content, void* epg) {
  return reporting<char*>(nullptr, [&]() -> char* {
    if (!content || !epg) {
      set_last_error("Stores are null");
      return nullptr;
    }
    // The content store is given the path of the guide's database and not the open guide store
    // itself.
    return copy_to_c_string(
        static_cast<catalog::content::ContentStore*>(content)->get_epg_data_coverage_json(as_store(epg)->path));
  });
}

extern "C" int32_t catalog_epg_ingest_xmltv_file(void* epg, const char* path, int32_t hours_before,
                                                 int32_t hours_after, bool clear_existing) {
  return reporting<int32_t>(1, [&]() -> int32_t {
    if (!have_store(epg)) return 1;
    if (!path) {
      set_last_error("File path is null");
      return 1;
    }
    // Standard exceptions pass through unchanged and keep their message. Anything else thrown is
    // replaced by a runtime_error, so that the caller still finds a readable text.
    try {
      as_store(epg)->ingest_xmltv_file_streaming(path, hours_before, hours_after, clear_existing);
    } catch (const std::exception&) {
      throw;
    } catch (...) {
      throw std::runtime_error("Unknown error occurred during XMLTV file ingest");
    }
    return 0;
  });
}

extern "C" int32_t catalog_epg_ingest_xmltv_url(void* epg, const char* url, int32_t hours_before, int32_t hours_after,
                                                bool clear_existing) {
  // Null arguments answer 1 before the guard is entered and set no message, so the last error says
  // nothing about this case.
  if (!epg || !url) return 1;
  return reporting<int32_t>(1, [&]() -> int32_t {
    catalog::epg::ingest_xmltv_url(*as_store(epg), url, hours_before, hours_after, clear_existing);
    return 0;
  });
}
