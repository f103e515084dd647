// Kill-safety of the preferences save: a child saves whole states of a large
// value again and again and is killed at seeded moments; after each kill the
// file opens (no "damaged" refusal), holds one whole state that a save
// committed (its own checksum matches) and keeps the value no save touched.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QString>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "kill_harness.h"
#include "utils/preferences.h"

namespace {

using namespace crash_safety;

constexpr int kSavesPerWrite = 6;
const QString kStateKey = QStringLiteral("saved_playback_state");
const QString kKeptKey = QStringLiteral("volume");

// "<state>|<save>|<payload>|<checksum of the three before>".
std::string state_value(int state, int save) {
  const size_t length = size_t(env_int("CRASH_SAFETY_PREFERENCES_BYTES", 1 << 20)) + size_t(save) * 977;
  std::string payload(length, 'a');
  for (size_t i = 0; i < length; ++i) payload[i] = char('a' + (i * 7 + size_t(state) * 3 + size_t(save)) % 26);
  const std::string body = std::to_string(state) + "|" + std::to_string(save) + "|" + payload;
  return body + "|" + std::to_string(checksum_of(body));
}

struct ReadState {
  bool opened = false;
  bool whole = false;
  int state = -1;
  int save = -1;
  std::optional<std::int64_t> kept;
  std::string error;
};

ReadState read_state(const QString& path) {
  ReadState out;
  try {
    auto preferences = app::Preferences::open(path);
    out.opened = true;
    out.kept = preferences->getInt(kKeptKey);
    const std::string value = preferences->getString(kStateKey).value_or(QString()).toStdString();
    const size_t last = value.rfind('|');
    if (last == std::string::npos) return out;
    const std::string body = value.substr(0, last);
    out.whole = value.substr(last + 1) == std::to_string(checksum_of(body));
    const size_t first = body.find('|'), second = body.find('|', first + 1);
    if (out.whole && first != std::string::npos && second != std::string::npos) {
      out.state = std::stoi(body.substr(0, first));
      out.save = std::stoi(body.substr(first + 1, second - first - 1));
    }
  } catch (const app::PreferencesError& error) {
    out.error = error.what();
  }
  return out;
}

// Each save as the program makes one: the store opened, one change, and the
// store released, which waits until the change is on disk.
[[maybe_unused]] const bool registered_preferences =
    register_child_write("preferences", [](const fs::path& folder, const std::string& input) {
      const int state = std::stoi(input);
      const QString path = QString::fromStdString((folder / "shared_preferences.json").string());
      for (int save = 0; save < kSavesPerWrite; ++save) {
        auto preferences = app::Preferences::open(path);
        if (!preferences->containsKey(kKeptKey)) preferences->setInt(kKeptKey, 42);
        preferences->setString(kStateKey, QString::fromStdString(state_value(state, save)));
      }
      return 0;
    });

TEST(CrashSafety, PreferencesSaveKeepsTheOldFileOrTheNewWhole) {
  KillFolder folder("preferences");
  const QString path = QString::fromStdString((folder.path() / "shared_preferences.json").string());
  ASSERT_EQ(run_whole("preferences", folder.path(), "1").first, 0);
  const auto [status, duration] = run_whole("preferences", folder.path(), "0");
  ASSERT_EQ(status, 0);
  const ReadState first = read_state(path);
  ASSERT_TRUE(first.whole) << first.error;
  ASSERT_EQ(first.state, 0);

  const unsigned seed = kill_seed();
  const int kills = env_int("CRASH_SAFETY_KILLS", 50);
  std::printf("[crash_safety] preferences: seed %u, %d kills over %lld ms\n", seed, kills,
              static_cast<long long>(duration.count()));
  KillMoments moments(seed, kills, std::chrono::duration_cast<std::chrono::microseconds>(duration));
  int published = 0, killed = 0, left_old = 0;
  constexpr int kEarlierMoments = 4;
  for (int i = 0; i < kills; ++i) {
    auto moment = moments.at(i);
    // A child quicker than the measured run finishes before its moment: the
    // moment moves earlier (a few times at most), so the kills land inside
    // the saves on a fast machine as on a loaded one.
    for (int attempt = 0;; ++attempt) {
      const std::string context = "preferences kill " + std::to_string(i) + " at " +
                                  std::to_string(moment.count()) + " us (seed " + std::to_string(seed) + ")";
      const ReadState before = read_state(path);
      const bool landed = run_and_kill("preferences", folder.path(), std::to_string(1 - published), moment);
      const ReadState after = read_state(path);
      ASSERT_TRUE(after.opened) << context << ": " << after.error;
      ASSERT_TRUE(after.whole) << context << ": the saved state is torn";
      EXPECT_EQ(after.kept, std::optional<std::int64_t>(42)) << context;
      EXPECT_FALSE(renamed_aside(folder.path())) << context;
      // Old: exactly what was there; new: a save of the state being written.
      const bool old_state = after.state == before.state && after.save == before.save;
      EXPECT_TRUE(old_state || after.state == 1 - published) << context;
      if (landed) left_old += old_state;
      published = after.state;
      if (landed || attempt == kEarlierMoments) {
        killed += landed;
        break;
      }
      moment = moment * 2 / 3;
    }
  }
  std::printf("[crash_safety] preferences: %d of %d children killed, %d kills left the old file\n", killed, kills,
              left_old);
  EXPECT_GT(killed, kills / 2);
  ASSERT_EQ(run_whole("preferences", folder.path(), std::to_string(1 - published)).first, 0);
  const ReadState last = read_state(path);
  EXPECT_EQ(last.state, 1 - published);
  EXPECT_EQ(last.save, kSavesPerWrite - 1);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  if (const int status = crash_safety::child_main(argc, argv); status >= 0) return status;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
