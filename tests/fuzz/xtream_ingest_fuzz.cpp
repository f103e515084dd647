// The Xtream ingests into a store: the first byte picks the kind (live,
// VOD, series, categories), the rest is the panel's answer, ingested by the
// streaming reading (from a file, as a sync does) and by the whole-text
// reading. Neither may crash, hang or leak whatever the answer, and after
// each the store answers its reads.
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "content/content_store.h"
#include "frame/vyk_api.h"
#include "fuzz_support.h"
#include "fuzz_target.h"

namespace {

const VykApi& table() {
  static const VykApi* api = [] {
    const VykApi* out = nullptr;
    vyk_entry(VYK_ABI_VERSION, &out);
    return out;
  }();
  return *api;
}

struct IngestStore {
  std::filesystem::path folder;
  void* handle = nullptr;
  int64_t provider = 0;
};

IngestStore& store() {
  static IngestStore s = [] {
    IngestStore out;
    out.folder = fuzzing::scratch_folder("xtream_ingest_fuzz");
    out.handle = table().catalog_content_open((out.folder / "catalog.sqlite").string().c_str());
    out.provider = table().catalog_content_create_or_get_provider(out.handle, "P", "xtream", "http://panel.test/",
                                                                   "", "");
    return out;
  }();
  return s;
}

int64_t count_rows(const char* sql_text) {
  auto* content = static_cast<catalog::content::ContentStore*>(store().handle);
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(content->db, sql_text, -1, &statement, nullptr) != SQLITE_OK) return -1;
  int64_t n = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : -1;
  sqlite3_finalize(statement);
  return n;
}

}  // namespace

FUZZ_TARGET(xtream_ingest) {
  if (size < 1) return;
  IngestStore& s = store();
  if (!s.handle) return;
  const std::string answer(fuzzing::as_text(data + 1, size - 1));
  const std::string path = (s.folder / "answer.json").string();
  std::ofstream(path, std::ios::binary | std::ios::trunc) << answer;
  const auto& t = table();
  const int32_t length = static_cast<int32_t>(answer.size());
  switch (data[0] % 4) {
    case 0:
      t.catalog_content_ingest_xtream_live_from_file(s.handle, s.provider, path.c_str());
      t.catalog_content_ingest_xtream_live(s.handle, s.provider, answer.data(), length);
      break;
    case 1:
      t.catalog_content_ingest_xtream_vod_from_file(s.handle, s.provider, path.c_str());
      t.catalog_content_ingest_xtream_vod(s.handle, s.provider, answer.data(), length);
      break;
    case 2:
      t.catalog_content_ingest_xtream_series_from_file(s.handle, s.provider, path.c_str());
      t.catalog_content_ingest_xtream_series(s.handle, s.provider, answer.data(), length);
      break;
    default:
      t.catalog_content_ingest_xtream_categories_from_file(s.handle, s.provider, "live", path.c_str());
      t.catalog_content_ingest_xtream_categories(s.handle, s.provider, "vod", answer.data(), length);
      break;
  }
  // The store is still whole and readable: no ingest left it mid-write.
  FUZZ_CHECK(count_rows("SELECT COUNT(*) FROM channels") >= 0);
  FUZZ_CHECK(count_rows("SELECT COUNT(*) FROM providers") == 1);
}
