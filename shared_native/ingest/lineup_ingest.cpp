// HDHomeRun line-up ingest: one "Live TV" category and one channel per entry
// that has a name and a URL.
#include <simdjson.h>

#include <array>
#include <stdexcept>

#include "content/content_store.h"
#include "http/url_fetch.h"
#include "ingest/file_stream.h"
#include "ingest/generation_protocol.h"
#include "ingest/item_rows.h"
#include "ingest/stable_stream_id.h"
#include "ingest/xtream_values.h"
#include "parsers/json_document.h"

namespace catalog::content {

namespace {
// A string member's text; empty when missing or when `element` is not an
// object. A present member of another type throws the reader's type error.
std::string_view lineup_text(simdjson::dom::object object, std::string_view name) {
  // A missing key and a wrong type are kept apart. Without "GuideNumber" the result is empty, but
  // with "GuideNumber": 5 or null it throws, which ends the whole ingest and not just this entry.
  simdjson::dom::element value;
  if (object.at_key(name).get(value) != simdjson::SUCCESS) return {};
  std::string_view text;
  const simdjson::error_code error = value.get_string().get(text);
  if (error) parsers::throw_json_error(error);
  return text;
}
}  // namespace

int64_t ContentStore::ingest_hdhomerun_lineup(int64_t provider_id, const char* json, size_t length) {
  IngestTiming timing("content_inst_hdhomerun_lineup provider_id=" + std::to_string(provider_id));
  timing.bytes = length;
  static const ItemIngest kLineup{"ingest_hdhomerun_lineup", kLiveItems, "channels",
                                  prepare_channel_insert,    true,       false};
  // Stays -1 when run_item_ingest returns without calling the body, so a caller can tell that from
  // 0, a line-up with no usable entry.
  int64_t written_rows = -1;
  run_item_ingest(*this, kLineup, provider_id, timing, {}, [&](int64_t generation) -> int64_t {
    written_rows = 0;
    const int64_t category_id = get_or_create_category(provider_id, "live", "live", "Live TV");
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    simdjson::dom::array entries;
    // Text that is not JSON, or whose root is not an array, counts as zero rows and not as an
    // error.
    if (parsers::parse_json(parser, std::string_view(json, length), root) != simdjson::SUCCESS ||
        root.get_array().get(entries) != simdjson::SUCCESS) {
      return 0;
    }
    int64_t written = 0;
    for (simdjson::dom::element entry : entries) {
      simdjson::dom::object object;
      if (entry.get_object().get(object) != simdjson::SUCCESS) continue;
      ChannelRow row;
      row.name = lineup_text(object, "GuideName");
      row.channel_number = lineup_text(object, "GuideNumber");
      row.stream_url = lineup_text(object, "URL");
      if (row.name.empty() || row.stream_url.empty()) continue;
      row.category_id = category_id;
      row.epg_id = row.channel_number;
      // Derived from the number where there is one, so a renamed channel keeps its id and two
      // entries numbered "9" share one. An entry without a number falls back on its name.
      row.stream_id = parsers::stable_stream_id(row.channel_number.empty() ? row.name : row.channel_number);
      row.is_adult = is_adult_name(*this, row.name);
      if (insert_channel(*this, provider_id, generation, row)) ++written;
    }
    written_rows = written;
    return written;
  });
  return written_rows;
}

bool ContentStore::ingest_hdhomerun_lineup_from_url(int64_t provider_id, const std::string& url) {
  std::string body;
  // False means the download failed and the store was not touched. True says only that the ingest
  // ran, since its row count is not passed on.
  if (!http::download_to_string(url.c_str(), body)) return false;
  ingest_hdhomerun_lineup(provider_id, body.data(), body.size());
  return true;
}

int64_t ContentStore::ingest_hdhomerun_lineup_from_file(int64_t provider_id, const std::string& path) {
  // The file is read in full before the ingest starts, so a file that cannot be opened throws
  // before a generation is begun. The string must outlive the call, which works on its bytes.
  const std::string text = ingest::read_file(path);
  return ingest_hdhomerun_lineup(provider_id, text.data(), text.size());
}

}  // namespace catalog::content
