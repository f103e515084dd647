// Kill-safety of the catalogue and guide ingests: each runs in a child
// killed at seeded moments (see kill_harness.h); after every kill the next
// open finds a whole database whose published content is the old state or
// the new one, whole (row count and a checksum of the rows).
//
// CRASH_SAFETY_M3U_ENTRIES and CRASH_SAFETY_VOD_ENTRIES set the sizes of the
// written lists.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "content/content_store.h"
#include "epg/epg_store.h"
#include "frame/vyk_api.h"
#include "kill_harness.h"

namespace {

using namespace crash_safety;

// The static initialiser calls vyk_entry once, on first use; later calls return the same table.
const VykApi& table() {
  static const VykApi* api = [] {
    const VykApi* out = nullptr;
    vyk_entry(VYK_ABI_VERSION, &out);
    return out;
  }();
  return *api;
}

// Defines what counts as published: the join keeps only rows of the provider's live_generation, so
// rows an interrupted ingest left under another generation do not count. The fixed order makes
// checksums comparable, and IFNULL is needed because "||" with a NULL would turn the whole row
// into NULL.
constexpr const char* kChannelRows =
    "SELECT t.name || '|' || t.stream_url || '|' || IFNULL(t.epg_id, '') FROM channels t JOIN providers p "
    "ON p.id = t.provider_id WHERE t.generation = p.live_generation ORDER BY t.name, t.stream_url;";
// The same rule for films, with the provider's own vod_generation as the published one.
constexpr const char* kVodRows =
    "SELECT t.name || '|' || t.stream_id || '|' || IFNULL(t.container_extension, '') FROM vod t JOIN providers p "
    "ON p.id = t.provider_id WHERE t.generation = p.vod_generation ORDER BY t.name, t.stream_id;";
// There is no generation to filter by here: every event is read, so a mix of old and new guide
// would show in the result.
constexpr const char* kGuideRows =
    "SELECT epgChannelId || '|' || startSec || '|' || endSec || '|' || title FROM events "
    "ORDER BY epgChannelId, startSec, title;";

std::string playlist(int entries, char variant) {
  std::string text = "#EXTM3U\n";
  // Only an estimate that saves reallocations. The count must not be negative, since the cast
  // would make it a huge size.
  text.reserve(size_t(entries) * 120);
  for (int i = 0; i < entries; ++i) {
    const std::string n = std::to_string(i);
    text += "#EXTINF:-1 tvg-id=\"c" + n + "\" group-title=\"G" + std::to_string(i % 40) + "\"," + variant + " Channel " +
            n + "\nhttp://panel.test/" + variant + "/" + n + ".ts\n";
  }
  return text;
}

// Stream ids start at 1 and are the same in both variants; name and extension tell them apart.
// Index 12 gives stream id 13 and category 1 (1 + 12 % 12).
std::string vod_answer(int entries, char variant) {
  std::string text = "[";
  text.reserve(size_t(entries) * 200);
  for (int i = 0; i < entries; ++i) {
    const std::string n = std::to_string(i + 1);
    // The comma goes before every entry but the first, so the array has no trailing comma, and no
    // entries give "[]".
    if (i > 0) text += ',';
    text += std::string("{\"num\":") + n + ",\"name\":\"" + variant + " Movie " + n + "\",\"stream_id\":" + n +
            ",\"stream_icon\":\"http://panel.test/i/" + n + ".png\",\"rating\":\"7.5\",\"added\":\"1700000000\","
            "\"category_id\":\"" + std::to_string(1 + i % 12) + "\",\"container_extension\":\"" +
            (variant == 'A' ? "mp4" : "mkv") + "\"}";
  }
  return text + "]";
}

// Writes back-to-back half-hour shows for each channel. Times follow the clock, so the guide lies
// around the present whenever the test runs; the integer division and multiplication round now
// down to a full half hour.
std::string guide(int channels, int per_channel, char variant) {
  const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch()).count() / 1800 * 1800;
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv>\n";
  for (int c = 0; c < channels; ++c) {
    text += "<channel id=\"c" + std::to_string(c) + "\"><display-name>C" + std::to_string(c) + "</display-name></channel>\n";
  }
  for (int c = 0; c < channels; ++c) {
    for (int p = 0; p < per_channel; ++p) {
      // The first show starts six hours before the rounded time. With 48 shows a channel covers 24
      // hours and ends 18 hours after it.
      const int64_t start = now - 6 * 3600 + int64_t(p) * 1800;
      auto stamp = [](int64_t seconds) {
        std::time_t t = static_cast<std::time_t>(seconds);
        std::tm tm{};
        // Broken down as UTC, which is what the fixed "+0000" in the format promises.
        gmtime_r(&t, &tm);
        char buffer[32];
        std::strftime(buffer, sizeof buffer, "%Y%m%d%H%M%S +0000", &tm);
        return std::string(buffer);
      };
      text += "<programme start=\"" + stamp(start) + "\" stop=\"" + stamp(start + 1800) + "\" channel=\"c" +
              std::to_string(c) + "\"><title>" + variant + " Show " + std::to_string(p) + "</title><desc>About " +
              std::to_string(p) + "</desc></programme>\n";
    }
  }
  return text + "</tv>\n";
}

// The variable exists for its initialiser, which registers the writer during static
// initialisation, under the name its test's WriteKind carries. The writer opens the store, ingests
// the file named by `input` and closes it; 2 reports that the store did not open.
[[maybe_unused]] const bool registered_m3u = register_child_write("m3u", [](const fs::path& folder, const std::string& input) {
  void* content = table().catalog_content_open((folder / "catalog.sqlite").string().c_str());
  if (!content) return 2;
  // The arguments are the same on every run, so a later ingest addresses the provider an earlier
  // one made.
  const int64_t provider =
      table().catalog_content_create_or_get_provider(content, "Playlist", "m3u", "http://panel.test/", "", "");
  table().catalog_content_ingest_m3u_from_file(content, provider, input.c_str());
  table().catalog_content_close(content);
  return 0;
});

// Uses the same database file name as the playlist writer but its own provider and ingest
// function.
[[maybe_unused]] const bool registered_vod = register_child_write("xtream_vod", [](const fs::path& folder, const std::string& input) {
  void* content = table().catalog_content_open((folder / "catalog.sqlite").string().c_str());
  if (!content) return 2;
  const int64_t provider =
      table().catalog_content_create_or_get_provider(content, "Panel", "xtream", "http://panel.test/", "u", "p");
  table().catalog_content_ingest_xtream_vod_from_file(content, provider, input.c_str());
  table().catalog_content_close(content);
  return 0;
});

[[maybe_unused]] const bool registered_guide = register_child_write("xmltv", [](const fs::path& folder, const std::string& input) {
  void* epg = table().catalog_epg_open((folder / "guide.sqlite").string().c_str());
  if (!epg) return 2;
  const int32_t rc = table().catalog_epg_ingest_xmltv_file(epg, input.c_str(), 48, 48, true);
  table().catalog_epg_close(epg);
  // The store is closed before the result is turned into an exit value, so a failed import,
  // reported as 3, still closes it. That keeps it distinct from 2, a store that did not open.
  return rc == 0 ? 0 : 3;
});

// Shared by the playlist and film tests, whose stores differ only in name, query and input files.
// The cast relies on the handle from catalog_content_open being a ContentStore pointer. The last
// lambda holds its own copy of the paths, so it outlives this call; `state` indexes them, which
// allows 0 and 1 for two files.
WriteKind content_kind(const std::string& name, const char* rows_sql, std::vector<std::string> files) {
  WriteKind kind{name, "catalog.sqlite", rows_sql,
                 [](const std::string& path) { return table().catalog_content_open(path.c_str()); },
                 [](void* store) { return static_cast<catalog::content::ContentStore*>(store)->db; },
                 [](void* store) { table().catalog_content_close(store); },
                 [files](int state) { return files[size_t(state)]; }};
  return kind;
}

TEST(CrashSafety, M3uIngestKeepsTheOldGenerationOrTheNewWhole) {
  const int entries = env_int("CRASH_SAFETY_M3U_ENTRIES", 20000);
  // Holds the input files, so it has to stay alive until kill_at_moments has returned.
  KillFolder inputs("m3u_inputs");
  const std::vector<std::string> files = {(inputs.path() / "a.m3u").string(), (inputs.path() / "b.m3u").string()};
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before a child reads it.
  std::ofstream(files[0]) << playlist(entries, 'A');
  // Seven entries fewer make the two states differ in row count as well as in content: 20000
  // against 19993 by default.
  std::ofstream(files[1]) << playlist(entries - 7, 'B');
  kill_at_moments(content_kind("m3u", kChannelRows, files));
}

TEST(CrashSafety, StreamedXtreamVodIngestKeepsTheOldGenerationOrTheNewWhole) {
  const int entries = env_int("CRASH_SAFETY_VOD_ENTRIES", 15000);
  KillFolder inputs("vod_inputs");
  const std::vector<std::string> files = {(inputs.path() / "a.json").string(), (inputs.path() / "b.json").string()};
  std::ofstream(files[0]) << vod_answer(entries, 'A');
  // By default 14995 films against 15000, so the row count alone tells the states apart.
  std::ofstream(files[1]) << vod_answer(entries - 5, 'B');
  kill_at_moments(content_kind("xtream_vod", kVodRows, files));
}

TEST(CrashSafety, GuideImportWithClearKeepsTheOldGuideOrTheNewWhole) {
  KillFolder inputs("guide_inputs");
  const std::vector<std::string> files = {(inputs.path() / "a.xml").string(), (inputs.path() / "b.xml").string()};
  std::ofstream(files[0]) << guide(200, 48, 'A');
  // 190 channels of 48 shows make 9120 events, against 9600 in the first guide. Channels c190 to
  // c199 exist only in the first, so their rows would show if the old guide were not fully
  // cleared.
  std::ofstream(files[1]) << guide(190, 48, 'B');
  // Written out instead of using content_kind because the guide has its own open and close
  // functions and its handle is an EpgStore.
  WriteKind kind{"xmltv", "guide.sqlite", kGuideRows,
                 [](const std::string& path) { return table().catalog_epg_open(path.c_str()); },
                 [](void* store) { return static_cast<catalog::epg::EpgStore*>(store)->db; },
                 [](void* store) { table().catalog_epg_close(store); },
                 [files](int state) { return files[size_t(state)]; }};
  kill_at_moments(kind);
}

}  // namespace
