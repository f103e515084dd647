// The stall detector on real playback: fixtures whose video freezes while
// the sound runs on (and the twin whose sound drops while the video runs
// on), played as a live channel, so that every restart replays the wedge.
// Sound that "runs on" needs a device that plays it: the test's own
// PulseAudio null sink, or, where no sound server can be started, LibVLC's
// dummy output, which plays every buffer to nowhere.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "host_log.h"
#include "memory_video_host.h"
#include "host_support/player/media_fixtures.h"
#include "host_support/player/sound_output.h"
#include "vlc_player.h"

namespace orvel::player {
namespace {

using namespace std::chrono_literals;

struct DetectorLine {
  int64_t atMs;
  std::string text;
};

// The detector's lines of the host log, with their times of day in ms.
std::vector<DetectorLine> DetectorLines() {
  std::ifstream in("orvel_debug.log");
  std::vector<DetectorLine> lines;
  std::regex form(R"(^\[\w+\]\[Host\] \d{4}-\d\d-\d\d (\d\d):(\d\d):(\d\d)\.(\d{3}) (\[StallDetector\] .*)$)");
  std::string line;
  std::smatch m;
  while (std::getline(in, line)) {
    if (!std::regex_match(line, m, form)) continue;
    int64_t ms = ((std::stoll(m[1]) * 60 + std::stoll(m[2])) * 60 + std::stoll(m[3])) * 1000 + std::stoll(m[4]);
    lines.push_back({ms, m[5]});
  }
  return lines;
}

bool Has(const DetectorLine& line, const char* part) { return line.text.find(part) != std::string::npos; }

struct StallCase {
  std::string name;
  std::string fixture;
  std::string reason;
  bool inTile;  // played as a multiview tile beside a healthy single player
};
void PrintTo(const StallCase& c, std::ostream* out) { *out << c.name; }

class StallPlaybackTest : public ::testing::TestWithParam<StallCase> {};

TEST_P(StallPlaybackTest, NudgesThenRestartsThenGivesUp) {
  const std::string reason = GetParam().reason;
  std::string fixture = GetParam().fixture == "freeze" ? testing::FreezeTsFixture()
                                                       : testing::AudioDropTsFixture();
  hostlog::debugLogEnabled = true;
  // The log is one file per process; earlier tests' lines are not ours.
  const size_t earlierLines = DetectorLines().size();
  testing::NullSinkSoundServer sound;
  if (sound.ok()) sound.UseForThisProcess();
  MemoryVideoHost host(QSize(320, 240));
  VLCPlayer player;
  ASSERT_TRUE(player.Initialize(&host, sound.ok() ? testing::SystemSoundVlcArgs() : testing::HeadlessVlcArgs()));
  testing::EventLog events;
  player.SetEventCallback(events.Callback());
  std::string label = "primary";
  if (GetParam().inTile) {
    ASSERT_TRUE(player.SetMedia(testing::LongTsFixture(), "Healthy", 1000, 0, true, false, false));
    ASSERT_TRUE(player.EnableMultiView());
    ASSERT_TRUE(player.MvAddStream(fixture, "Wedged"));
    label = "mv_Wedged";
  } else {
    ASSERT_TRUE(player.SetMedia(fixture, "Wedged channel", 1000, 0, true, false, false));
  }

  const char* giveUp = "Playback issue detected. Please try again.";
  bool gaveUp = testing::WaitUntil(
      [&] {
        for (const auto& e : events.entries)
          if (e.name == "onError" && e.argument == giveUp) return true;
        return false;
      },
      150s);
  if (!gaveUp) {
    std::string trail;
    for (const auto& line : DetectorLines()) trail += std::to_string(line.atMs) + " " + line.text + "\n";
    FAIL() << "no give-up; detector lines:\n" << trail;
  }
  EXPECT_FALSE(player.watchdogActive());
  // The nudge's own pause and resume never reach the UI.
  EXPECT_EQ(events.Count("onPaused"), 0u);
  EXPECT_EQ(events.Count("onStopped"), 0u);

  auto lines = DetectorLines();
  lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(earlierLines));
  std::vector<int64_t> nudges, restarts, giveUps;
  int64_t firstWedgedTick = -1;
  for (const auto& line : lines) {
    // The healthy tile may miss a tick on a loaded machine, but it is never
    // taken for wedged: no nudge, no restart.
    EXPECT_FALSE(GetParam().inTile && Has(line, "] mv_primary wedge detected")) << line.text;
    if (Has(line, "wedge detected (")) {
      EXPECT_TRUE(Has(line, reason.c_str())) << line.text;
    }
    if (firstWedgedTick < 0 && Has(line, "stalledTicks=1")) firstWedgedTick = line.atMs;
    auto is = [&](const char* what) { return Has(line, ("] " + label + " " + what).c_str()); };
    if (is("wedge detected \u2013 performing cheap pause/resume nudge")) nudges.push_back(line.atMs);
    if (is("wedge persisted after cheap nudge \u2013 restarting media")) restarts.push_back(line.atMs);
    if (is("restart budget exceeded \u2013 disabling stall watchdog")) giveUps.push_back(line.atMs);
  }
  ASSERT_FALSE(nudges.empty());
  ASSERT_EQ(giveUps.size(), 1u);
  ASSERT_GE(restarts.size(), 3u);
  // Three wedged ticks a second apart: the first nudge comes two ticks after
  // the first wedged one, never sooner.
  ASSERT_GE(firstWedgedTick, 0);
  EXPECT_GE(nudges.front() - firstWedgedTick, 1800);
  EXPECT_LT(nudges.front(), restarts.front());
  // Every restart and the give-up come within 10 s of the latest nudge (a
  // tick on a loaded machine may come a fraction of a second late).
  for (int64_t at : restarts) {
    int64_t lastNudge = -1;
    for (int64_t n : nudges)
      if (n < at) lastNudge = n;
    ASSERT_GE(lastNudge, 0);
    EXPECT_LE(at - lastNudge, 10500);
  }
  // Giving up: three restarts already within the last minute.
  size_t recent = 0;
  for (int64_t at : restarts) recent += giveUps[0] - at < 60000;
  EXPECT_EQ(recent, 3u);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, StallPlaybackTest,
                         ::testing::Values(StallCase{"freeze", "freeze", "video_wedged", false},
                                           StallCase{"audio_drop", "audio_drop", "audio_wedged", false},
                                           StallCase{"freeze_in_tile", "freeze", "video_wedged", true}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace orvel::player
