#pragma once
// The record of what one window plays, or played last: URL and upstream URL,
// provider, category, ids, season and episode, position, the browse lists'
// positions and whether the player was running. It is kept in the
// preferences twice over, as one JSON document under "playback_state" (25
// keys) and as 20 single keys, so the next start can restore or resume.
//
// `initialize` prefers the document and falls back to the single keys when
// it is absent, empty or damaged; then the record is pushed into the
// window's globals. `save` writes the document and then every single key,
// each awaited. `updatePosition` and `savePlayingState` rewrite one single
// key and patch the stored document (a failed patch is ignored).
//
// Public fields are the record itself; screens read and assign them through
// the globals' accessors, which never notify. Owned by the window's Globals,
// which must outlive it; GUI thread only.

#include <cstdint>
#include <memory>
#include <optional>

#include <QJsonObject>
#include <QMap>
#include <QString>

#include "future/future.h"
#include "notify/change_notifier.h"
#include "utils/preferences.h"

namespace app {

class Globals;

class PlaybackService : public toolkit::ChangeNotifier {
  Q_OBJECT
 public:
  // The JSON document's key and the 20 single keys, in writing order.
  static constexpr const char* kStateKey = "playback_state";
  static const QStringList& singleKeys();

  explicit PlaybackService(Globals& globals);

  QString url;
  std::int64_t positionMs = 0;
  bool isLiveStream = true;
  QString providerName;
  QString categoryIndex;
  QString categoryName;
  std::int64_t streamId = -1;
  QString seriesId;
  QString vodStreamId;
  std::int64_t lastUpdateTime = 0;  // ms since the epoch
  QString streamName;
  QString streamIcon;
  QString upstreamUrl;
  bool requireLocalProxy = false;
  bool requireAuthHeaders = false;
  QMap<QString, QString> playbackHeaderOverrides;
  QString listType;  // "vods", "series", ...
  std::int64_t seriesSeasonNum = -1;
  std::int64_t seriesEpisodeNum = -1;
  std::int64_t topListIndex = 0;
  std::int64_t categoryListIndex = 0;
  std::int64_t channelListIndex = 0;
  bool wasPlaying = false;
  QString seriesName;
  QString seriesYear;
  bool isInTimeshiftMode = false;
  std::optional<QString> mediaId;  // id of the stream at the local proxy

  // Loads the record, pushes it into the globals, notifies. Never fails for
  // damaged stored data (it falls back to the single keys).
  toolkit::Future<toolkit::Done> initialize(std::shared_ptr<Preferences> preferences);
  toolkit::Future<toolkit::Done> loadFromPrefs();
  // Writes the document and the single keys; a failed write fails the
  // future (the keys before it are written).
  toolkit::Future<toolkit::Done> save(std::shared_ptr<Preferences> preferences);
  toolkit::Future<toolkit::Done> saveToPrefs();

  void updatePosition(std::int64_t ms);
  void savePlayingState(bool playing);
  // A negative index leaves that index; all three keys are written.
  toolkit::Future<toolkit::Done> updateNavigationIndices(int top, int category, int channel);
  toolkit::Future<toolkit::Done> clear();

  void captureFromGlobals();
  void syncToGlobals();

  bool isVod() const;
  bool hasValidState() const { return !url.isEmpty(); }
  QString displayName() const;

  // The 25-key document.
  QJsonObject _toJson() const;
  // Raises std::invalid_argument for a present value of the wrong type;
  // fields assigned before it keep their new values.
  void _updateFromJson(const QJsonObject& json);

 private:
  void _loadFromIndividualPrefs(const Preferences& preferences);
  void patchStoredState(const std::function<void(QJsonObject&)>& patch);
  std::shared_ptr<Preferences> currentPreferences() const;

  Globals& globals_;
  std::shared_ptr<Preferences> preferences_;
};

}  // namespace app
