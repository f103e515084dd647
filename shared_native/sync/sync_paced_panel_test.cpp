// A measuring run, off by default (--gtest_also_run_disabled_tests): an
// Xtream panel on loopback that sends 200 KB/s, with a live list of about
// 1.4 MB and a guide of about 44 MB, synced once; it prints when live
// channels, movies and series were each first in the catalogue and when
// the whole sync had ended. About four minutes.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

#include "sync/sync_test_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kBytesPerSecond = 200'000;

testing_support::CannedResponse paced(std::string body, const std::string& type) {
  auto answer = testing_support::reply(200, std::move(body), type);
  answer.trickle_bytes = kBytesPerSecond / 10;
  answer.trickle_delay_ms = 100;
  return answer;
}

// Half-hour programmes of `channels` channels from six hours ago, until the
// text holds `bytes`.
std::string evening_guide(int channels, size_t bytes) {
  const int64_t start = (catalog::sync::now_seconds() / 1800) * 1800 - 6 * 3600;
  auto stamp = [](int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d%H%M%S +0000", &tm);
    return std::string(text);
  };
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv>\n";
  for (int c = 1; c <= channels; ++c) out += "<channel id=\"ch" + std::to_string(c) + "\"><display-name>Ch " +
                                             std::to_string(c) + "</display-name></channel>\n";
  for (int slot = 0; out.size() < bytes; ++slot) {
    const std::string from = stamp(start + slot * 1800), to = stamp(start + (slot + 1) * 1800);
    for (int c = 1; c <= channels && out.size() < bytes; ++c) {
      out += "<programme start=\"" + from + "\" stop=\"" + to + "\" channel=\"ch" + std::to_string(c) +
             "\"><title>Programme " + std::to_string(slot) +
             "</title><desc>An evening programme of a slow panel, described at the length real guides use."
             "</desc></programme>\n";
    }
  }
  return out + "</tv>\n";
}

class SyncPacedPanel : public sync_testing::SyncFixture {};

TEST_F(SyncPacedPanel, DISABLED_ListsAndGuideOfASlowEveningPanel) {
  using testing_support::xtream_items_json;
  panel->script("get_live_streams", paced(xtream_items_json("live", 14000, 20, "Evening"), "application/json"));
  panel->script("get_vod_streams", paced(xtream_items_json("vod", 3000, 10, "Evening"), "application/json"));
  panel->script("get_series", paced(xtream_items_json("series", 600, 5, "Evening"), "application/json"));
  const std::string guide_text = evening_guide(5000, 44'000'000);
  panel->script("/xmltv.php", paced(guide_text, "application/xml"));
  const int64_t id = add_xtream("Evening Panel", true);

  const auto began = Clock::now();
  std::atomic<bool> done{false};
  double live = -1, movies = -1, series = -1;
  auto seconds = [&] { return std::chrono::duration<double>(Clock::now() - began).count(); };
  std::thread watch([&] {
    while (!done) {
      if (live < 0 && count(id, "channels") > 0) live = seconds();
      if (movies < 0 && count(id, "vod") > 0) movies = seconds();
      if (series < 0 && count(id, "series") > 0) series = seconds();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  engine->sync_provider(id, nullptr, true);
  const double ended = seconds();
  done = true;
  watch.join();
  std::printf("paced panel (%zu B/s, guide %.1f MB): live %.1f s, movies %.1f s, series %.1f s, sync ended %.1f s (%s)\n",
              kBytesPerSecond, guide_text.size() / 1e6, live, movies, series, ended,
              row(id).last_sync_status.c_str());
  EXPECT_EQ(row(id).last_sync_status, "Success");
}

}  // namespace
