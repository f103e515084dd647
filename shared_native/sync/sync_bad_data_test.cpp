// A provider first synced from good data, then served bad data from the same
// address: every bad answer ends the sync Failed with a reason the user
// reads (the last progress record, which the WebSocket carries, and the
// provider's stored status), and the catalogue and guide stay as they were.
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <random>

#include "api/sync_engine_control.h"
#include "sync/sync_test_fixture.h"

using sync_testing::ProgressRecorder;
using sync_testing::SyncFixture;
using testing_support::CannedResponse;
using testing_support::m3u_playlist;
using testing_support::reply;

namespace {

// Sets an environment variable for one scope.
class ScopedEnv {
 public:
  // Only the pointer to the name is kept, so the name must outlive this object; string literals
  // do. The old value is copied, because setenv may invalidate what getenv returned.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value, 1);
  }
  ~ScopedEnv() {
    // A variable that was not set before is removed again instead of being left as an empty
    // string, which getenv would report as set.
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Peak resident memory since the last reset, in KiB (VmHWM); the reset
// makes each case's peak its own.
void reset_peak_memory() {
  // On Linux, writing 5 here sets VmHWM back to the current resident size. If the file cannot be
  // opened the write has no effect, and the next figure includes earlier peaks.
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}
long peak_memory_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The label is six characters long, so parsing starts right behind it; strtol skips the blanks
    // and stops at the unit. Without such a line the result is -1.
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

std::string random_bytes(size_t size) {
  // The fixed seed yields the same bytes in every run, so a failure can be reproduced.
  std::mt19937 generator(61);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(generator() & 0xff);
  return out;
}

// Formats a time in UTC as the guide's timestamps need it: 0 becomes "19700101000000 +0000". That
// is 20 characters, well within the buffer.
std::string stamp(int64_t t) {
  const time_t tt = static_cast<time_t>(t);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y%m%d%H%M%S +0000", &tm);
  return buffer;
}

// A guide of `channels` channels ("ch1" ...) with `slots` half-hour
// programmes each from the hour before `now`, titled "<prefix> <channel>.<slot>".
std::string slotted_guide(int channels, int slots, int64_t now, const std::string& prefix) {
  // Rounds down to the half hour, then goes back one hour. With now = 10000 the remainder is 1000,
  // so the first slot starts at 9000 - 3600 = 5400. Guides built from the same `now` therefore
  // have identical slots.
  const int64_t first = now - now % 1800 - 3600;
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv>\n";
  for (int c = 1; c <= channels; ++c) {
    out += "<channel id=\"ch" + std::to_string(c) + "\"><display-name>C</display-name></channel>\n";
  }
  for (int c = 1; c <= channels; ++c) {
    for (int s = 0; s < slots; ++s) {
      // Each stop equals the next start, so a channel's programmes follow one another without gaps
      // or overlaps.
      out += "<programme channel=\"ch" + std::to_string(c) + "\" start=\"" + stamp(first + s * 1800) + "\" stop=\"" +
             stamp(first + (s + 1) * 1800) + "\"><title>" + prefix + " " + std::to_string(c) + "." +
             std::to_string(s) + "</title></programme>\n";
    }
  }
  return out + "</tv>\n";
}

// The text helpers read the catalogue through a connection of their own, so the comparisons before
// and after a bad sync look at what the database file holds. The guide is read through its store.
class SyncBadDataTest : public SyncFixture {
 protected:
  // The rows of a query on the catalogue file, columns joined by "|".
  std::string query_text(const std::string& sql) {
    sqlite3* db = nullptr;
    std::string out;
    // A query that cannot be opened or prepared yields an empty string, just like one without
    // rows. Tests comparing two results must first make sure that the earlier one is not empty.
    if (sqlite3_open_v2((dir / "content.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_stmt* stmt = nullptr;
      sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
      while (stmt && sqlite3_step(stmt) == SQLITE_ROW) {
        for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
          if (i > 0) out += '|';
          // SQL NULL comes back as a null pointer and is written as an empty column.
          const unsigned char* text = sqlite3_column_text(stmt, i);
          out += text ? reinterpret_cast<const char*>(text) : "";
        }
        out += '\n';
      }
      sqlite3_finalize(stmt);
    }
    // Stands outside the success branch because sqlite3_open_v2 usually hands out a handle even
    // when it fails, and that handle must be closed too; closing null does nothing.
    sqlite3_close(db);
    return out;
  }
  // The provider's visible channels, in order.
  std::string visible_channels(int64_t id) {
    // Only rows of the live generation count. Rows that a failed sync left under another
    // generation do not show here, while a wrongly switched live_generation would.
    const std::string p = std::to_string(id);
    return query_text("SELECT name, stream_url FROM channels WHERE provider_id = " + p +
                      " AND generation = (SELECT live_generation FROM providers WHERE id = " + p +
                      ") ORDER BY name, stream_url;");
  }
  // The provider's visible movies and series, and its categories of every kind.
  std::string visible_panel_lists(int64_t id) {
    // Movies and series each have a generation column of their own in providers, apart from the
    // channels' one. Categories are read without a generation filter, so any row added or lost
    // there changes the text.
    const std::string p = std::to_string(id);
    return query_text("SELECT name FROM vod WHERE provider_id = " + p +
                      " AND generation = (SELECT vod_generation FROM providers WHERE id = " + p +
                      ") ORDER BY name;") +
           query_text("SELECT name FROM series WHERE provider_id = " + p +
                      " AND generation = (SELECT series_generation FROM providers WHERE id = " + p +
                      ") ORDER BY name;") +
           query_text("SELECT type, name FROM categories WHERE provider_id = " + p + " ORDER BY type, name;");
  }
  std::string guide_of(int channels) {
    std::vector<std::string> ids;
    for (int c = 1; c <= channels; ++c) ids.push_back("ch" + std::to_string(c));
    // A day on either side takes in every slot that slotted_guide makes here, as those begin
    // between one and one and a half hours before now.
    const int64_t now = catalog::sync::now_seconds();
    return guide->get_batch(ids, now - 86400, now + 86400);
  }
  // Passes the last record through the product's own event formatter, so that the test checks the
  // JSON text and not just the recorded fields. Without any record the result is empty and the
  // stage check fails.
  std::string last_event(ProgressRecorder& recorder) {
    const auto records = recorder.records();
    if (records.empty()) return {};
    catalog::sync::SyncProgress progress;
    progress.provider_name = records.back().provider;
    progress.stage = records.back().stage;
    progress.fraction = records.back().fraction;
    progress.message = records.back().message;
    return catalog::api::sync_progress_event(progress);
  }
};

TEST_F(SyncBadDataTest, EveryBadAnswerIsAFailureWithItsReasonAndKeepsTheCatalogueAndGuide) {
  // Two seconds let the stalled and silent cases end quickly; the expected texts below name this
  // same number.
  ScopedEnv stall("CATALOG_DOWNLOAD_STALL_SECONDS", "2");
  const int64_t now = catalog::sync::now_seconds();
  const std::string good_guide = slotted_guide(8, 4, now, "Show");
  const std::string good_json = testing_support::xtream_items_json("live", 8, 2, "Item");
  const std::string html = "<!DOCTYPE html><html><body><h1>502 Bad Gateway</h1></body></html>";

  enum class Source { kPlaylist, kPanel };
  struct Case {
    const char* name;
    Source source;
    // What is answered badly: the playlist ("list"), the guide ("guide"), a
    // panel action, or "*" for every panel request.
    const char* path;
    CannedResponse bad;
    std::string status;
    // Cases that leave this out run with the client's normal total time-out, and a null size_limit
    // leaves the environment variable untouched.
    uint32_t total_timeout = catalog::http::HttpClient::kDownloadTimeoutSeconds;
    const char* size_limit = nullptr;
  };
  // One byte every 1000 ms keeps arriving inside the 2 s stall limit, so only the total time-out
  // can end this download.
  CannedResponse drip = reply(200, m3u_playlist(8));
  drip.trickle_bytes = 1;
  drip.trickle_delay_ms = 1000;
  // Sends 16 bytes at a time with ten minutes between them, so the stall limit ends it. `silent`
  // below waits equally long before it answers at all.
  CannedResponse stalled = reply(200, m3u_playlist(8));
  stalled.trickle_bytes = 16;
  stalled.trickle_delay_ms = 600000;
  CannedResponse silent = reply(200, m3u_playlist(8));
  silent.delay_ms = 600000;
  std::string cut_guide = good_guide.substr(0, good_guide.size() / 2);
  // Turns "Show 1.0" into "Nhow 1.0". Had any programme of the broken guide been stored, the later
  // comparison would see the changed title; with equal titles it would go unnoticed.
  for (char& c : cut_guide) {
    if (c == 'S') c = 'N';  // what arrived of it has new titles
  }
  CannedResponse guide_cut_by_connection = reply(200, good_guide, "application/xml");
  // The server breaks off halfway through the body, which has to be reported as a cut download and
  // not as broken XML.
  guide_cut_by_connection.cut_after = good_guide.size() / 2;
  const std::string good_vod = testing_support::xtream_items_json("vod", 2, 2, "Item");
  const std::string good_categories = testing_support::xtream_categories_json(2, "vod");
  // Half a playlist, as a server sends it whose Content-Length counts only that half.
  const std::string whole_playlist = m3u_playlist(8);
  // If the cut falls right behind a line break, it moves on until the last character kept is not
  // one. The half playlist then ends inside a line or at its last character, not with a finished
  // line.
  size_t half = whole_playlist.size() / 2;
  while (whole_playlist[half - 1] == '\n') ++half;
  // The + 1 keeps the line break before the last address, so the text ends with a complete line
  // and only the address is missing.
  const std::string last_address = whole_playlist.substr(0, whole_playlist.rfind("\nhttp") + 1);
  // The expected texts show two kinds of panel failure: a bad movie, series or category list names
  // its part and says the earlier ones were kept, while a bad login or channel list gives a reason
  // for the sync as a whole.
  const std::vector<Case> cases = {
      {"guide cut by the connection", Source::kPlaylist, "guide", guide_cut_by_connection,
       "The download was cut off before its end"},
      {"truncated movie list", Source::kPanel, "get_vod_streams",
       reply(200, good_vod.substr(0, good_vod.size() / 2), "application/json"),
       "Movies: The panel's answer is cut short or not valid JSON; the earlier ones were kept"},
      {"series list of the wrong shape", Source::kPanel, "get_series",
       reply(200, "{\"user_info\":{\"auth\":1}}", "application/json"),
       "Series: The panel's answer is not a list of them; the earlier ones were kept"},
      {"truncated category list", Source::kPanel, "get_vod_categories",
       reply(200, good_categories.substr(0, good_categories.size() - 3), "application/json"),
       "Movie categories: The panel's answer is cut short or not valid JSON; the earlier ones were kept"},
      {"login page with 200", Source::kPanel, "*", reply(200, html, "text/html"),
       "The panel answered the login with a web page instead of the account. Check the server address"},
      {"half a playlist", Source::kPlaylist, "list", reply(200, whole_playlist.substr(0, half), "audio/x-mpegurl"),
       "The playlist was cut off before its end"},
      {"last entry without its address", Source::kPlaylist, "list", reply(200, last_address, "audio/x-mpegurl"),
       "The playlist was cut off before its end"},
      {"random bytes", Source::kPlaylist, "list", reply(200, random_bytes(2 << 20), "application/octet-stream"),
       "The playlist is not an M3U playlist"},
      {"HTML error page with 200", Source::kPlaylist, "list", reply(200, html, "text/html"),
       "The playlist is not an M3U playlist"},
      {"empty body", Source::kPlaylist, "list", reply(200, ""), "The playlist is not an M3U playlist"},
      {"truncated JSON", Source::kPanel, "get_live_streams",
       reply(200, good_json.substr(0, good_json.size() / 2), "application/json"),
       "The panel's answer is not valid JSON"},
      {"JSON of the wrong shape", Source::kPanel, "get_live_streams",
       reply(200, "{\"user_info\":{\"auth\":0}}", "application/json"), "The panel's answer lists no channels"},
      {"broken XML guide", Source::kPlaylist, "guide", reply(200, cut_guide, "application/xml"),
       "The guide file is cut short or broken"},
      {"guide of random bytes", Source::kPlaylist, "guide", reply(200, random_bytes(1 << 20)),
       "The guide file is cut short or broken"},
      {"stalled after the headers", Source::kPlaylist, "list", stalled,
       "The download stalled: nothing arrived for 2 s"},
      {"no answer at all", Source::kPlaylist, "list", silent, "The download stalled: nothing arrived for 2 s"},
      // The total time-out is 300 s in the product; 4 s here.
      {"a byte a second", Source::kPlaylist, "list", drip, "The download took too long and was given up", 4},
      {"oversize body", Source::kPlaylist, "list", reply(200, m3u_playlist(2000)),
       "The download is larger than the limit of 100000 bytes", catalog::http::HttpClient::kDownloadTimeoutSeconds,
       "100000"},
  };

  std::printf("%-28s %-56s %9s %12s\n", "bad input", "status the user sees", "time (ms)", "peak (MiB)");
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++index;
    panel->clear_scripts();
    // The index gives each case addresses of its own, such as "/p1/list.m3u", so no case requests
    // a playlist or guide address that another case used.
    const std::string list_path = "/p" + std::to_string(index) + "/list.m3u";
    const std::string guide_path = "/p" + std::to_string(index) + "/guide.xml";
    panel->script(list_path, reply(200, m3u_playlist(8)));
    panel->script(guide_path, reply(200, good_guide, "application/xml"));
    panel->set_catalogue({.live = 8, .vod = 2, .series = 2});
    const int64_t id = c.source == Source::kPanel
                           ? add_xtream(c.name, false)
                           : add_playlist(c.name, "m3u", panel->url(list_path), panel->url(guide_path), true);
    // The good sync sets the state to compare against. It runs before the bad answer, the size
    // limit and the short time-out are in place.
    engine->sync_provider(id, nullptr, true);
    ASSERT_EQ(row(id).last_sync_status, "Success");
    const std::string channels_before = visible_channels(id);
    const std::string panel_lists_before = visible_panel_lists(id);
    const std::string guide_before = guide_of(8);
    ASSERT_EQ(count(id, "channels"), 8);
    // Without these checks the test could pass by comparing two empty texts. "Show 1.0" is channel
    // 1, slot 0.
    ASSERT_NE(channels_before, "");
    ASSERT_NE(guide_before.find("Show 1.0"), std::string::npos) << guide_before.substr(0, 300);

    // Turns the short names "list" and "guide" into this case's addresses; a panel action or "*"
    // is used as it stands.
    const std::string key = std::string(c.path) == "list"    ? list_path
                            : std::string(c.path) == "guide" ? guide_path
                                                             : std::string(c.path);
    if (key == "*") {
      // The answer is captured by value, so the handler does not depend on the loop variable.
      panel->set_content([bad = c.bad](const testing_support::RecordedRequest&, const std::string&) {
        return std::optional<CannedResponse>(bad);
      });
    } else {
      panel->script(key, c.bad);
    }
    // Held in an optional so that the limit can be lifted right after the sync, before the checks
    // and before the next case's good sync.
    std::optional<ScopedEnv> limit;
    if (c.size_limit) limit.emplace("CATALOG_MAX_INGEST_BYTES", c.size_limit);
    // A new engine is needed because the total time-out is given to the HTTP client's constructor.
    // The last argument turns shadow mode off, so the live path itself has to keep the old data.
    engine = std::make_unique<catalog::sync::SyncEngine>(
        content, guide, std::make_shared<catalog::http::HttpClient>(cache, c.total_timeout), settings, false);
    ProgressRecorder recorder;
    reset_peak_memory();
    const auto began = std::chrono::steady_clock::now();
    engine->sync_provider(id, recorder.callback(), true);
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count();
    const long peak = peak_memory_kib();
    limit.reset();
    panel->release();

    const std::string event = last_event(recorder);
    EXPECT_NE(event.find("\"stage\":\"Failed\""), std::string::npos) << event;
    // The status is put into the expected JSON unescaped, so a new case's text must not contain
    // quotes, backslashes or other characters that JSON escapes.
    EXPECT_NE(event.find("\"message\":\"" + c.status + "\""), std::string::npos) << event;
    EXPECT_EQ(row(id).last_sync_status, c.status);
    // Everything readable must be identical to the text taken before: channels, movies, series,
    // categories and guide.
    EXPECT_EQ(visible_channels(id), channels_before);
    EXPECT_EQ(visible_panel_lists(id), panel_lists_before);
    EXPECT_EQ(guide_of(8), guide_before);
    std::printf("%-28s %-56s %9lld %12.1f\n", c.name, c.status.c_str(), static_cast<long long>(elapsed),
                peak / 1024.0);
    // Undoes what was special to this case, so that the next good sync gets normal answers and the
    // fixture's usual engine.
    panel->set_content(nullptr);
    engine = make_engine(false);
  }
}

TEST_F(SyncBadDataTest, AGuideResyncReplacesTheProgrammesOfEverySlotItCovers) {
  // Taken once, so the old, broken and new guides cover exactly the same slots.
  const int64_t now = catalog::sync::now_seconds();
  panel->script("/list.m3u", reply(200, m3u_playlist(3)));
  panel->script("/guide.xml", reply(200, slotted_guide(3, 6, now, "Old"), "application/xml"));
  const int64_t id = add_playlist("Guide", "m3u", panel->url("/list.m3u"), panel->url("/guide.xml"), true);
  engine->sync_provider(id, nullptr, true);
  ASSERT_EQ(row(id).last_sync_status, "Success");
  const std::string old_guide = guide_of(3);

  // A broken guide changes nothing, also where it had programmes of its own.
  std::string broken = slotted_guide(3, 6, now, "Broken");
  // Two thirds of 18 programmes leave many complete ones ahead of the break. The sync must discard
  // these as well, although they were readable.
  broken.resize(broken.size() * 2 / 3);
  panel->script("/guide.xml", reply(200, broken, "application/xml"));
  engine->sync_provider(id, nullptr, true);
  EXPECT_EQ(row(id).last_sync_status, "The guide file is cut short or broken");
  EXPECT_EQ(guide_of(3), old_guide);

  // A whole guide with new titles: one programme per slot, the new one.
  panel->script("/guide.xml", reply(200, slotted_guide(3, 6, now, "New"), "application/xml"));
  engine->sync_provider(id, nullptr, true);
  EXPECT_EQ(row(id).last_sync_status, "Success");
  for (int c = 1; c <= 3; ++c) {
    const auto events = guide->get_window("ch" + std::to_string(c), now - 86400, now + 86400);
    // Six slots must give six programmes. Were the new ones added beside the old, there would be
    // twelve.
    ASSERT_EQ(events.size(), 6u) << "ch" << c;
    // rfind with position 0 tests only for the prefix, so this fails for a title starting with
    // "Old" or "Broken".
    for (const auto& e : events) EXPECT_EQ(e.title.rfind("New ", 0), 0u) << e.title;
  }
}

TEST_F(SyncBadDataTest, WhatTheUserDidDuringASyncThatRollsBackIsKept) {
  panel->set_catalogue({.live = 60, .vod = 0, .series = 0});
  const int64_t id = add_xtream("Shrinking");
  engine->sync_provider(id, nullptr, true);
  ASSERT_EQ(count(id, "channels"), 60);
  const auto categories = content->get_categories(id, "live");
  ASSERT_FALSE(categories.empty());

  // The panel now lists a tenth of its channels; while the sync waits for
  // them the user marks a favourite and hides a category.
  panel->set_catalogue({.live = 6, .vod = 0, .series = 0});
  // Stops the sync at the channel list, so that the user's changes surely happen while it is in
  // progress. It runs on another thread because this one has to make those changes.
  panel->hold("get_live_streams");
  auto sync = std::async(std::launch::async, [&] { engine->sync_provider(id, nullptr, true); });
  ASSERT_TRUE(panel->wait_until_held(30000));
  content->add_favorite(id, "live", 7, "", "Item 7", "");
  content->set_category_hidden(id, "live", categories.front().name, true);
  panel->release();
  // Waits for the sync to end and rethrows anything it threw; the checks below must not run
  // earlier.
  sync.get();

  // Going from 60 channels to 6 is refused as a regression. Undoing it must bring back the 60
  // channels without also undoing the favourite and the hidden flag written in the meantime.
  EXPECT_EQ(row(id).last_sync_status, sync_testing::kRolledBack);
  EXPECT_EQ(count(id, "channels"), 60);
  EXPECT_TRUE(content->is_favorite(id, "live", 7, ""));
  // The category name goes into the SQL text as it is, so the fixture's names must not contain an
  // apostrophe.
  EXPECT_EQ(query_text("SELECT hidden FROM categories WHERE provider_id = " + std::to_string(id) + " AND name = '" +
                       categories.front().name + "' AND type = 'live';"),
            "1\n");
}

}  // namespace
