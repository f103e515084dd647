#pragma once
// How long the movies and episodes of the watch history run, as their
// player reported it. The history store keeps positions only, and a bar
// that divides a position by a guessed length shows a movie watched to
// 70 % as 3 %. Kept in the window's preferences ("watch_history_durations",
// "<key>\t<ms>" entries, newest last, at most kMaxEntries), written only
// when a length changes. GUI thread only.
#include <cstdint>
#include <memory>
#include <optional>

#include <QString>

namespace app {

class Preferences;

class WatchDurations {
 public:
  static constexpr int kMaxEntries = 500;

  explicit WatchDurations(std::shared_ptr<Preferences> prefs);

  void noteMovie(const QString& provider, const QString& title, int64_t durationMs);
  void noteEpisode(const QString& provider, const QString& seriesTitle, int64_t season, int64_t episode,
                   int64_t durationMs);
  std::optional<int64_t> movie(const QString& provider, const QString& title) const;
  std::optional<int64_t> episode(const QString& provider, const QString& seriesTitle, int64_t season,
                                 int64_t episode) const;
  // The history was cleared: so are its lengths.
  void clear();

 private:
  void note(const QString& key, int64_t durationMs);
  std::optional<int64_t> lookup(const QString& key) const;

  std::shared_ptr<Preferences> prefs_;
};

}  // namespace app
