#pragma once
// The next-episode flow of one window: near or at the end of an episode it
// offers the next one in the "Next Episode" dialog (with or without its
// countdown), at the very end it starts the next one directly, and when an
// episode starts it keeps a record of the series in the preferences
// ("currently_playing_series") so later requests can fill their gaps.
//
// The three entries are also the window's playback hooks (`install`). A
// request passes the cooldown (10 minutes after a Cancel, unless told to
// ignore it, and only for the episode whose offer was cancelled) and the
// guard (one dialog at a time; an offer with a countdown starts the countdown
// of an open one without); it ends silently while a browsing page is on top.
// The episode that was playing is written to the history as watched when the
// next one starts from an offer made at its end or from the direct path. The next episode for the dialog comes from the
// worker's `getNextEpisode`; the direct path orders the series itself
// (next_episode_order.h). The direct path closes an open dialog before it
// starts the episode.
//
// A WindowContext service; all state is per window. GUI thread only.
#include <cstdint>
#include <optional>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include "details/next_episode_dialog.h"
#include "future/future.h"
#include "records/xseries.h"

namespace toolkit {
class WindowContext;
}

namespace app::details {

class SeriesHelper : public QObject {
  Q_OBJECT
 public:
  static constexpr const char* kPersistedKey = "currently_playing_series";
  static constexpr int64_t kCooldownMs = 600000;
  static constexpr int64_t kProviderRetryMs = 500;

  explicit SeriesHelper(toolkit::WindowContext& context);
  static SeriesHelper& of(toolkit::WindowContext& context);
  // Fills the window's playback hooks with the three entries.
  static void install(toolkit::WindowContext& context);

  void showNextEpisodeDialogIfSeries(bool showCountdown = true, bool ignoreCooldown = false,
                                     bool isManualCall = false);
  toolkit::Future<toolkit::Done> playNextEpisodeDirectly();
  toolkit::Future<toolkit::Done> persistCurrentlyPlayingSeries();
  std::optional<QVariantMap> loadPersistedCurrentlyPlayingSeries() const;

  bool isNextEpisodeDialogShowing() const { return _isNextEpisodeDialogShowing; }
  std::optional<int64_t> cooldownTimestamp() const { return _nextEpisodeCooldownTimestamp; }
  NextEpisodeDialog* dialog() const { return dialog_; }

  // A request as gathered from the window's state.
  struct Request {
    std::optional<QString> seriesId;
    QString providerName;
    std::optional<int64_t> season, episode;
    QString seriesName, seriesYear;
  };
  Request gatherRequest() const;

 private:
  void fillFromPersisted(Request& request);
  void findNextEpisode(Request request, bool isManualCall, bool showCountdown, bool retried);
  void showDialog(const catalog::XSeries& series, const catalog::XSeriesEpisode& next, const QString& seasonText,
                  const Request& request, bool showCountdown, bool isManualCall);
  static QString episodeKey(const Request& request);
  void markFinished(const Request& request);
  void playNextEpisode(const catalog::XSeries& series, const catalog::XSeriesEpisode& next,
                       const QString& providerName, const QString& seriesName, const QString& seriesYear);
  void directPath(Request request, bool retried, toolkit::Promise<toolkit::Done> finished);
  void findAndPlay(const Request& request, toolkit::Promise<toolkit::Done> finished);
  toolkit::Future<std::optional<QString>> lookupSeriesIdByName(const QString& name, const QString& provider);
  bool browsingRouteOnTop() const;
  int64_t now() const;

  toolkit::WindowContext& context_;
  bool _isNextEpisodeDialogShowing = false;
  std::optional<int64_t> _nextEpisodeCooldownTimestamp;  // the clock's ms
  QString cooldownEpisode_;  // episodeKey of the request whose offer was cancelled
  QPointer<NextEpisodeDialog> dialog_;
};

// An integer for an integer, the truncated value for a real, the parsed
// value for numeric text, none otherwise.
std::optional<int64_t> coerceToInt(const QVariant& value);

}  // namespace app::details
