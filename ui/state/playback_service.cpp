/*
 * Keeps the playback state as plain fields and stores it twice in the preferences: as one JSON
 * document and as separate single keys. Loading prefers the document, falls back to the single
 * keys when it is absent or unusable, then pushes the result into the window's globals. Saving
 * takes a snapshot of the fields and writes both forms through a sequence of steps. Small changes
 * such as the position patch just their own values in both forms. `captureFromGlobals` and
 * `syncToGlobals` are the two directions between these fields and the rest of the window, and an
 * instance may be the window's own live record or a separate one.
 */
#include "state/playback_service.h"

#include <stdexcept>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

#include "records/playback_rules.h"
#include "state/globals.h"
#include "state/playback_record.h"
#include "utils/future_sequence.h"
#include "utils/logger.h"
#include "utils/plex_token_strip.h"
#include "utils/value_conversions.h"

namespace app {

using toolkit::Done;
using toolkit::Future;
using toolkit::Promise;

namespace {

std::int64_t nowMillis() { return QDateTime::currentMSecsSinceEpoch(); }

// Ends the reading of the document. `initialize` catches the exception, logs it and loads from the
// single keys instead, so one value of a wrong type rejects the document as the source.
[[noreturn]] void wrongType(const char* key, const char* expected) {
  throw std::invalid_argument(std::string("\"") + key + "\" is not " + expected);
}

// A present, non-null value must have the stated type.
QString textOf(const QJsonObject& json, const char* key, const QString& fallback = QString()) {
  const QJsonValue value = json.value(key);
  if (value.isUndefined() || value.isNull()) return fallback;
  if (!value.isString()) wrongType(key, "a text");
  return value.toString();
}

std::int64_t integerOf(const QJsonObject& json, const char* key, std::int64_t fallback) {
  const QJsonValue value = json.value(key);
  if (value.isUndefined() || value.isNull()) return fallback;
  // A number for which `wholeNumber` gives no value is an error here, not a reason to use the
  // fallback.
  const auto whole = wholeNumber(value);
  if (!whole) wrongType(key, "an integer");
  return *whole;
}

bool boolOf(const QJsonObject& json, const char* key, bool fallback) {
  const QJsonValue value = json.value(key);
  if (value.isUndefined() || value.isNull()) return fallback;
  if (!value.isBool()) wrongType(key, "a boolean");
  return value.toBool();
}

// The text form of any JSON value (5 becomes "5", not "5.0").
QString textForm(const QJsonValue& value) {
  switch (value.type()) {
    case QJsonValue::String: return value.toString();
    case QJsonValue::Bool: return value.toBool() ? "true" : "false";
    case QJsonValue::Double: {
      // Whole numbers are tried first so they print without exponent or fraction. Others get 17
      // significant digits, enough to read back the same double, at the price of forms such as
      // "0.10000000000000001" for 0.1.
      if (const auto whole = wholeNumber(value)) return QString::number(*whole);
      const double number = value.toDouble();
      const auto integer = static_cast<qint64>(number);
      return static_cast<double>(integer) == number ? QString::number(integer) : QString::number(number, 'g', 17);
    }
    case QJsonValue::Object: return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Array: return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    default: return "null";
  }
}

// Wraps a write without starting it: `write` is called when the step itself is run. The key goes
// along to `requireWritten` so the outcome can be tied to its preference.
AsyncStep preferenceStep(std::function<Future<bool>()> write, QString key) {
  return [write = std::move(write), key = std::move(key)]() { return requireWritten(write(), key); };
}

}  // namespace

// These are the same 20 keys that `save` writes and `_loadFromIndividualPrefs` reads. A key added
// there must be added here too, or `clear` leaves its old value behind for the next load.
const QStringList& PlaybackService::singleKeys() {
  static const QStringList keys = {
      "current_url",         "current_provider_name", "current_category_index", "current_category_name",
      "current_stream_id",   "current_live_stream",   "current_progress",       "last_list_type",
      "last_series_id",      "last_vod_stream_id",    "last_series_season_num", "last_series_episode_num",
      "top_list_index",      "category_list_index",   "channel_list_index",     "was_playing",
      "stream_name",         "stream_icon",           "series_name",            "series_year"};
  return keys;
}

// Stores the reference and nothing more, because the window's Globals creates its service while it
// is still under construction.
PlaybackService::PlaybackService(Globals& globals) : globals_(globals) {}

// The window's handle wins over the one given to `initialize`. The result is null when neither is
// set, so callers check it before use.
std::shared_ptr<Preferences> PlaybackService::currentPreferences() const {
  return globals_.prefs ? globals_.prefs : preferences_;
}

// ---- the document ----

namespace {

// The stored form of a URL: no Plex token, and no panel credentials in a URL
// on the record's provider's server (the restore path puts them back).
QString storedUrlOf(const QString& url, const Globals& globals, const QString& providerName) {
  QString kept = withoutPlexToken(url);
  const auto& details = globals.currentProviderDetails;
  // The details at hand may belong to another provider than this record, so the names must match
  // before its credentials are looked for in the URL.
  if (details && details->name == providerName) kept = playback_rules::withoutPanelCredentials(kept, *details);
  return kept;
}

}  // namespace

QJsonObject PlaybackService::_toJson() const {
  // The Plex token stays in its protected store: the resume path adds it again.
  QJsonObject overrides;
  const QMap<QString, QString> kept = withoutPlexToken(playbackHeaderOverrides);
  for (auto it = kept.begin(); it != kept.end(); ++it) {
    overrides.insert(it.key(), it.value());
  }
  // The casts to `qint64` pick one `QJsonValue` constructor. Where `std::int64_t` is a different
  // type of the same size, as on 64-bit Linux, the bare field would be ambiguous.
  return QJsonObject{
      {"url", storedUrlOf(url, globals_, providerName)},
      {"positionMs", static_cast<qint64>(positionMs)},
      {"isLiveStream", isLiveStream},
      {"providerName", providerName},
      {"categoryIndex", categoryIndex},
      {"categoryName", categoryName},
      {"streamId", static_cast<qint64>(streamId)},
      {"seriesId", seriesId},
      {"vodStreamId", vodStreamId},
      {"lastUpdateTime", static_cast<qint64>(lastUpdateTime)},
      {"streamName", streamName},
      {"streamIcon", streamIcon},
      {"upstreamUrl", storedUrlOf(upstreamUrl, globals_, providerName)},
      {"requireLocalProxy", requireLocalProxy},
      {"requireAuthHeaders", requireAuthHeaders},
      {"playbackHeaderOverrides", overrides},
      {"listType", listType},
      {"seriesSeasonNum", static_cast<qint64>(seriesSeasonNum)},
      {"seriesEpisodeNum", static_cast<qint64>(seriesEpisodeNum)},
      {"topListIndex", static_cast<qint64>(topListIndex)},
      {"categoryListIndex", static_cast<qint64>(categoryListIndex)},
      {"channelListIndex", static_cast<qint64>(channelListIndex)},
      {"wasPlaying", wasPlaying},
      {"seriesName", seriesName},
      {"seriesYear", seriesYear},
  };
}

// An absent or null key gives the default named on its line, so a shorter document still loads.
// Fields are assigned one by one: a wrong type throws after the earlier ones have been replaced,
// and the caller then reads the single keys over them.
void PlaybackService::_updateFromJson(const QJsonObject& json) {
  url = textOf(json, "url");
  positionMs = integerOf(json, "positionMs", 0);
  isLiveStream = boolOf(json, "isLiveStream", true);
  providerName = textOf(json, "providerName");
  categoryIndex = textOf(json, "categoryIndex");
  categoryName = textOf(json, "categoryName");
  streamId = integerOf(json, "streamId", -1);
  // Goes through `QVariant` instead of `textOf` so that a number is accepted as well: 42 and "42"
  // both become "42", and 0 or "0" becomes the empty text.
  seriesId = sanitizeSeriesId(json.value("seriesId").toVariant());
  vodStreamId = textOf(json, "vodStreamId");
  lastUpdateTime = integerOf(json, "lastUpdateTime", 0);
  streamName = textOf(json, "streamName");
  streamIcon = textOf(json, "streamIcon");
  upstreamUrl = textOf(json, "upstreamUrl");
  requireLocalProxy = boolOf(json, "requireLocalProxy", false);
  requireAuthHeaders = boolOf(json, "requireAuthHeaders", false);
  QJsonValue overrides = json.value("playbackHeaderOverrides");
  // The other key is consulted when the first is absent or null. An empty object under the first
  // key counts as present and means no overrides.
  if (overrides.isUndefined() || overrides.isNull()) overrides = json.value("headerOverrides");
  playbackHeaderOverrides.clear();
  // A value that is not an object is passed over without an exception, leaving the map empty.
  // Header values of other types are turned into text, so 5 is kept as "5".
  if (overrides.isObject()) {
    const QJsonObject map = overrides.toObject();
    for (auto it = map.begin(); it != map.end(); ++it) playbackHeaderOverrides.insert(it.key(), textForm(it.value()));
  }
  listType = textOf(json, "listType");
  seriesSeasonNum = integerOf(json, "seriesSeasonNum", -1);
  seriesEpisodeNum = integerOf(json, "seriesEpisodeNum", -1);
  topListIndex = integerOf(json, "topListIndex", 0);
  categoryListIndex = integerOf(json, "categoryListIndex", 0);
  channelListIndex = integerOf(json, "channelListIndex", 0);
  wasPlaying = boolOf(json, "wasPlaying", false);
  seriesName = textOf(json, "seriesName");
  seriesYear = textOf(json, "seriesYear");
}

// Reads the fields that have a key of their own. The upstream URL, the update time, the proxy and
// auth flags and the header overrides have none, so they are not touched here. With nothing
// stored, the state becomes a live stream with id -1 at position 0.
void PlaybackService::_loadFromIndividualPrefs(const Preferences& p) {
  url = p.getString("current_url").value_or(QString());
  providerName = p.getString("current_provider_name").value_or(QString());
  categoryIndex = p.getString("current_category_index").value_or(QString());
  categoryName = p.getString("current_category_name").value_or(QString());
  streamId = p.getInt("current_stream_id").value_or(-1);
  isLiveStream = p.getBool("current_live_stream").value_or(true);
  positionMs = p.getInt("current_progress").value_or(0);
  listType = p.getString("last_list_type").value_or(QString());
  seriesId = sanitizeSeriesId(p.getString("last_series_id").value_or(QString()));
  vodStreamId = p.getString("last_vod_stream_id").value_or(QString());
  seriesSeasonNum = p.getInt("last_series_season_num").value_or(-1);
  seriesEpisodeNum = p.getInt("last_series_episode_num").value_or(-1);
  topListIndex = p.getInt("top_list_index").value_or(0);
  categoryListIndex = p.getInt("category_list_index").value_or(0);
  channelListIndex = p.getInt("channel_list_index").value_or(0);
  wasPlaying = p.getBool("was_playing").value_or(false);
  streamName = p.getString("stream_name").value_or(QString());
  streamIcon = p.getString("stream_icon").value_or(QString());
  seriesName = p.getString("series_name").value_or(QString());
  seriesYear = p.getString("series_year").value_or(QString());
  logI(QString("PlaybackService: Loaded from individual prefs: URL: %1, Position: %2 ms, Live: %3, Name: %4")
              .arg(url)
              .arg(positionMs)
              .arg(isLiveStream ? "true" : "false")
              .arg(streamName));
}

// ---- loading and saving ----

Future<Done> PlaybackService::initialize(std::shared_ptr<Preferences> preferences) {
  // Kept before anything can fail, since `currentPreferences` falls back to it for as long as the
  // window's own handle is not set.
  preferences_ = preferences;
  if (!preferences) return Future<Done>::failed({toolkit::FutureError::Kind::Failed, "no preferences to load from"});
  const QString stored = preferences->getString(kStateKey).value_or(QString());
  // Stays false for an absent, unparsable or wrongly typed document alike, so these cases share
  // the one fallback below.
  bool loaded = false;
  if (!stored.isEmpty()) {
    try {
      QJsonParseError error{};
      const QJsonDocument document = QJsonDocument::fromJson(stored.toUtf8(), &error);
      if (error.error != QJsonParseError::NoError) throw std::invalid_argument(error.errorString().toStdString());
      if (!document.isObject()) throw std::invalid_argument("the document is not an object");
      _updateFromJson(document.object());
      loaded = true;
      logI(QString("PlaybackService: Loaded from JSON: URL: %1, Position: %2 ms, Live: %3, Name: %4")
                  .arg(url)
                  .arg(positionMs)
                  .arg(isLiveStream ? "true" : "false")
                  .arg(streamName));
    } catch (const std::exception& error) {
      logI(QString("PlaybackService: Error loading from JSON: %1").arg(error.what()));
    }
  }
  if (!loaded) _loadFromIndividualPrefs(*preferences);
  // The globals are filled before this record's listeners are told, so a listener that reads them
  // finds the loaded state.
  syncToGlobals();
  notifyListeners();
  return Future<Done>::ready({});
}

// Passing the handle through `initialize` also makes it the remembered one. With no handle at all
// the returned future has failed and the fields are unchanged.
Future<Done> PlaybackService::loadFromPrefs() { return initialize(currentPreferences()); }

Future<Done> PlaybackService::save(std::shared_ptr<Preferences> preferences) {
  if (!preferences) return Future<Done>::failed({toolkit::FutureError::Kind::Failed, "no preferences to save to"});
  // Stamped before `_toJson` runs below, so the document carries the time of this save.
  lastUpdateTime = nowMillis();
  // Each step holds its own share of the handle, which keeps the preferences alive until the steps
  // are gone, even if the window lets go of them meanwhile.
  const auto p = preferences;
  const QString document = QString::fromUtf8(QJsonDocument(_toJson()).toJson(QJsonDocument::Compact));
  // Values are taken now, so a change during the writes cannot mix records.
  std::vector<AsyncStep> steps = {
      preferenceStep([p, document] { return p->setString(kStateKey, document); }, kStateKey),
      preferenceStep([p, v = storedUrlOf(url, globals_, providerName)] { return p->setString("current_url", v); }, "current_url"),
      preferenceStep([p, v = providerName] { return p->setString("current_provider_name", v); },
                     "current_provider_name"),
      preferenceStep([p, v = categoryIndex] { return p->setString("current_category_index", v); },
                     "current_category_index"),
      preferenceStep([p, v = categoryName] { return p->setString("current_category_name", v); },
                     "current_category_name"),
      preferenceStep([p, v = streamId] { return p->setInt("current_stream_id", v); }, "current_stream_id"),
      preferenceStep([p, v = isLiveStream] { return p->setBool("current_live_stream", v); }, "current_live_stream"),
      preferenceStep([p, v = positionMs] { return p->setInt("current_progress", v); }, "current_progress"),
      preferenceStep([p, v = listType] { return p->setString("last_list_type", v); }, "last_list_type"),
      preferenceStep([p, v = seriesId] { return p->setString("last_series_id", v); }, "last_series_id"),
      preferenceStep([p, v = vodStreamId] { return p->setString("last_vod_stream_id", v); }, "last_vod_stream_id"),
      preferenceStep([p, v = seriesSeasonNum] { return p->setInt("last_series_season_num", v); },
                     "last_series_season_num"),
      preferenceStep([p, v = seriesEpisodeNum] { return p->setInt("last_series_episode_num", v); },
                     "last_series_episode_num"),
      preferenceStep([p, v = topListIndex] { return p->setInt("top_list_index", v); }, "top_list_index"),
      preferenceStep([p, v = categoryListIndex] { return p->setInt("category_list_index", v); },
                     "category_list_index"),
      preferenceStep([p, v = channelListIndex] { return p->setInt("channel_list_index", v); }, "channel_list_index"),
      preferenceStep([p, v = wasPlaying] { return p->setBool("was_playing", v); }, "was_playing"),
      preferenceStep([p, v = streamName] { return p->setString("stream_name", v); }, "stream_name"),
      preferenceStep([p, v = streamIcon] { return p->setString("stream_icon", v); }, "stream_icon"),
      preferenceStep([p, v = seriesName] { return p->setString("series_name", v); }, "series_name"),
      preferenceStep([p, v = seriesYear] { return p->setString("series_year", v); }, "series_year"),
  };
  // The caller's future is completed from the success callback, after the listeners were notified.
  // A failure goes to the caller alone, without a notification.
  Promise<Done> promise;
  runSequentially(std::move(steps))
      .then(
          this,
          [this, promise](const Done&) {
            logI(QString("PlaybackService: Saved complete state. URL: %1, Position: %2 ms").arg(url).arg(positionMs));
            notifyListeners();
            promise.complete({});
          },
          [promise](const toolkit::FutureError& error) { promise.fail(error); });
  return promise.future();
}

Future<Done> PlaybackService::saveToPrefs() { return save(currentPreferences()); }

// Reads the stored document, lets `patch` change it and writes it back, so unsaved changes to
// other fields in memory do not slip into it. Without a stored document nothing is created here;
// the next `save` writes a complete one.
void PlaybackService::patchStoredState(const std::function<void(QJsonObject&)>& patch) {
  const auto preferences = currentPreferences();
  if (!preferences) return;
  const QString stored = preferences->getString(kStateKey).value_or(QString());
  if (stored.isEmpty()) return;
  const QJsonDocument document = QJsonDocument::fromJson(stored.toUtf8());
  if (!document.isObject()) return;  // a damaged document stays as it is; the single keys hold the value
  QJsonObject state = document.object();
  patch(state);
  preferences->setString(kStateKey, QString::fromUtf8(QJsonDocument(state).toJson(QJsonDocument::Compact)));
}

void PlaybackService::updatePosition(std::int64_t ms) {
  // A sample of 0 or less is ignored, so a player that has not started yet cannot wipe a resume
  // point. At 90000 ms, samples of 0 and 90000 change nothing, while 95000 is stored. Going back
  // to 0 is done by setting the field directly, as `savePlaybackAsFinished` does.
  if (ms <= 0 || ms == positionMs) return;
  positionMs = ms;
  lastUpdateTime = nowMillis();
  // Both stored forms get the new position: the document because loading prefers it, the single
  // key because it is the fallback.
  if (const auto preferences = currentPreferences()) preferences->setInt("current_progress", ms);
  patchStoredState([this](QJsonObject& state) {
    state["positionMs"] = static_cast<qint64>(positionMs);
    state["lastUpdateTime"] = static_cast<qint64>(lastUpdateTime);
  });
  notifyListeners();
}

// Updates the field and both stored forms, but neither notifies the listeners nor changes
// `lastUpdateTime`.
void PlaybackService::savePlayingState(bool playing) {
  wasPlaying = playing;
  if (const auto preferences = currentPreferences()) preferences->setBool("was_playing", playing);
  patchStoredState([playing](QJsonObject& state) { state["wasPlaying"] = playing; });
}

Future<Done> PlaybackService::updateNavigationIndices(int top, int category, int channel) {
  // A negative index means "leave as it is". With 0, 4, 0 held, a call with 2, -1, 7 gives 2, 4,
  // 7. The fields change even when there are no preferences to write to.
  if (top >= 0) topListIndex = top;
  if (category >= 0) categoryListIndex = category;
  if (channel >= 0) channelListIndex = channel;
  const auto p = currentPreferences();
  if (!p) return Future<Done>::failed({toolkit::FutureError::Kind::Failed, "no preferences to save to"});
  // Each of the three is written, including one that was left unchanged, with the values held at
  // this moment.
  return runSequentially({
      preferenceStep([p, v = topListIndex] { return p->setInt("top_list_index", v); }, "top_list_index"),
      preferenceStep([p, v = categoryListIndex] { return p->setInt("category_list_index", v); },
                     "category_list_index"),
      preferenceStep([p, v = channelListIndex] { return p->setInt("channel_list_index", v); }, "channel_list_index"),
  });
}

// Resets the fields first, to the same defaults a load from empty preferences gives, and they stay
// reset even if the removal fails. Listeners are notified once the removals have succeeded.
Future<Done> PlaybackService::clear() {
  url.clear();
  positionMs = 0;
  isLiveStream = true;
  providerName.clear();
  categoryIndex.clear();
  categoryName.clear();
  streamId = -1;
  seriesId.clear();
  vodStreamId.clear();
  lastUpdateTime = 0;
  streamName.clear();
  streamIcon.clear();
  upstreamUrl.clear();
  requireLocalProxy = false;
  requireAuthHeaders = false;
  playbackHeaderOverrides.clear();
  listType.clear();
  seriesSeasonNum = -1;
  seriesEpisodeNum = -1;
  topListIndex = 0;
  categoryListIndex = 0;
  channelListIndex = 0;
  wasPlaying = false;
  seriesName.clear();
  seriesYear.clear();
  const auto p = currentPreferences();
  if (!p) return Future<Done>::failed({toolkit::FutureError::Kind::Failed, "no preferences to clear"});
  std::vector<AsyncStep> steps;
  // The document and the single keys must both go: whichever remained would be read back by the
  // next `initialize`.
  steps.push_back(preferenceStep([p] { return p->remove(kStateKey); }, kStateKey));
  for (const QString& key : singleKeys()) steps.push_back(preferenceStep([p, key] { return p->remove(key); }, key));
  Promise<Done> promise;
  runSequentially(std::move(steps))
      .then(
          this,
          [this, promise](const Done&) {
            notifyListeners();
            promise.complete({});
          },
          [promise](const toolkit::FutureError& error) { promise.fail(error); });
  return promise.future();
}

// ---- the globals ----

void PlaybackService::captureFromGlobals() {
  // `live` can be this very object, in which case copying its fields changes nothing. A separate
  // record takes them over from the window's own. The browse position is read first and the
  // running playback's launch is applied last, so the launch wins where both name the item.
  PlaybackService& live = globals_.playbackService();
  NavigationService& navigation = globals_.navigationService();
  url = live.url;
  providerName = navigation.currentProviderName();
  categoryIndex = navigation.currentCategoryIndex();
  categoryName = navigation.currentCategoryName().value_or(QString());
  streamId = globals_.currentStreamId;
  isLiveStream = live.isLiveStream;
  // A seek position of 0 or less leaves `positionMs` as it was. `isVod()` sees the stream kind
  // assigned just above, together with the list type and movie id held before this capture, as
  // those are assigned further down.
  if (isVod() && globals_.initialSeekPositionMs > 0) positionMs = globals_.initialSeekPositionMs;
  listType = navigation.lastListType();
  // The series of the current playback comes first, then the last one opened in the lists. Empty
  // and "0" ids are refused in both places, so a placeholder does not hide a real id.
  if (isValidSeriesId(globals_.currentSeriesId())) {
    seriesId = globals_.currentSeriesId();
  } else if (isValidSeriesId(navigation.lastSeriesId())) {
    seriesId = *navigation.lastSeriesId();
  } else {
    seriesId.clear();
  }
  vodStreamId = navigation.lastVodStreamId().value_or(QString());
  // None here means the playback record holds -1; the number last opened in the lists then fills
  // in, and -1 remains if that is none too.
  if (auto season = globals_.currentSeasonNumber()) {
    seriesSeasonNum = *season;
  } else {
    seriesSeasonNum = navigation.lastSeriesSeasonNum().value_or(-1);
  }
  if (auto episode = globals_.currentEpisodeNumber()) {
    seriesEpisodeNum = *episode;
  } else {
    seriesEpisodeNum = navigation.lastSeriesEpisodeNum().value_or(-1);
  }
  // A name that is set wins even when it is empty; the lists' name is used when there is none.
  seriesName = globals_.lastWatchedSeriesName ? *globals_.lastWatchedSeriesName
                                              : navigation.lastSeriesName().value_or(QString());
  seriesYear = navigation.lastSeriesYear().value_or(QString());
  if (globals_.currentStream) {
    streamName = globals_.currentStream->name;
    streamIcon = globals_.currentStream->streamIcon;
  }
  // Applied after the current stream's name, so for a movie the last watched title replaces it
  // when it is not empty.
  if (listType == "vods" && globals_.lastWatchedVodName && !globals_.lastWatchedVodName->isEmpty()) {
    streamName = *globals_.lastWatchedVodName;
  }
  // What plays is named by its record, not by the page or the series the
  // user has open meanwhile.
  if (const auto& launch = currentLaunch(globals_)) {
    streamName = launch->title;
    // A launch without an icon keeps the one found above.
    if (!launch->stream.streamIcon.isEmpty()) streamIcon = launch->stream.streamIcon;
    if (launch->isEpisode()) {
      listType = QStringLiteral("series");
      seriesId = launch->seriesId;
      seriesName = launch->seriesName;
      seriesYear = launch->seriesYear;
      // Numbers below 1 are stored as -1, the form for "none": season 0 becomes -1, season 2 stays
      // 2.
      seriesSeasonNum = launch->season >= 1 ? launch->season : -1;
      seriesEpisodeNum = launch->episode >= 1 ? launch->episode : -1;
    } else {
      // A channel launch keeps the list type and movie id taken from the lists. The series fields
      // below are cleared for movies and channels alike, so a series opened while they play is not
      // saved as theirs.
      if (launch->isMovie()) {
        listType = QStringLiteral("vods");
        vodStreamId = launch->itemId;
      }
      seriesId.clear();
      seriesName.clear();
      seriesSeasonNum = -1;
      seriesEpisodeNum = -1;
    }
  }
  upstreamUrl = live.upstreamUrl;
  requireLocalProxy = globals_.currentLocalProxyRequired();
  requireAuthHeaders = globals_.currentPlaybackRequiresAuthHeaders();
  playbackHeaderOverrides = live.playbackHeaderOverrides;
  wasPlaying = false;
  // The pointer is null before the bridge exists and again once the notifier is destroyed; the
  // state then counts as not playing.
  if (globals_.naCommIsPlayingNotifier) wasPlaying = globals_.naCommIsPlayingNotifier->value();
  logI("PlaybackService: Captured state from global variables");
  notifyListeners();
}

// The opposite direction of `captureFromGlobals`: writes this record into the live playback
// record, the navigation service and the loose fields of the globals. The navigation setters
// notify their own listeners as they go, so those can run while the later values are not yet in
// place.
void PlaybackService::syncToGlobals() {
  PlaybackService& live = globals_.playbackService();
  NavigationService& navigation = globals_.navigationService();
  live.url = url;
  navigation.setCurrentProviderName(providerName);
  navigation.setCurrentCategoryIndex(categoryIndex);
  navigation.setCurrentCategoryName(categoryName);
  globals_.currentStreamId = streamId;
  live.isLiveStream = isLiveStream;
  // A live stream has no place to resume at, so its saved position is not passed on.
  globals_.initialSeekPositionMs = isVod() ? positionMs : 0;
  navigation.setLastListType(listType);
  navigation.setLastSeriesId(seriesId);
  globals_.setCurrentSeriesId(seriesId.isEmpty() ? std::nullopt : std::optional<QString>(seriesId));
  navigation.setLastVodStreamId(vodStreamId);
  // Copied first: on the live record the setters below change these fields.
  const std::int64_t season = seriesSeasonNum;
  const std::int64_t episode = seriesEpisodeNum;
  // Numbers below 1 become none, and the globals' setters store none as -1. A loaded season 0 on
  // the live record therefore ends as -1 there and as none in the navigation.
  const std::optional<int> seasonOrNone = season < 1 ? std::nullopt : std::optional<int>(static_cast<int>(season));
  const std::optional<int> episodeOrNone =
      episode < 1 ? std::nullopt : std::optional<int>(static_cast<int>(episode));
  navigation.setLastSeriesSeasonNum(seasonOrNone);
  globals_.setCurrentSeasonNumber(seasonOrNone);
  navigation.setLastSeriesEpisodeNum(episodeOrNone);
  globals_.setCurrentEpisodeNumber(episodeOrNone);
  const std::optional<QString> nameOrNone = seriesName.isEmpty() ? std::nullopt : std::optional<QString>(seriesName);
  navigation.setLastSeriesName(nameOrNone);
  globals_.lastWatchedSeriesName = nameOrNone;
  navigation.setLastSeriesYear(seriesYear.isEmpty() ? std::nullopt : std::optional<QString>(seriesYear));
  globals_.lastWatchedVodName = isVod() && !streamName.isEmpty() ? std::optional<QString>(streamName) : std::nullopt;

  // Rebuilding needs something to identify the item: a movie id, or a stream id above 0. A live
  // stream leaves `currentStream` alone.
  if (!isLiveStream && (streamId > 0 || !vodStreamId.isEmpty())) {
    const auto& current = globals_.currentStream;
    // An existing stream that agrees is kept, since the rebuilt one carries just the few fields
    // set below. An empty saved field counts as agreeing: with movie id "812" and no saved name, a
    // current stream "812" stays whatever its name.
    const bool rebuild = !current || (!vodStreamId.isEmpty() && vodStreamId != current->streamId) ||
                         (!seriesId.isEmpty() && seriesId != current->seriesId) ||
                         (!streamName.isEmpty() && streamName != current->name);
    if (rebuild) {
      catalog::XStream stream;
      // The first text that is not empty is used: the item's name, the series' name, then a fixed
      // title.
      stream.name = !streamName.isEmpty() ? streamName : !seriesName.isEmpty() ? seriesName : QString("Unknown Title");
      // The movie id is preferred; without it, stream id 57 becomes "57".
      stream.streamId = !vodStreamId.isEmpty() ? vodStreamId : QString::number(streamId);
      stream.streamIcon = streamIcon;
      stream.categoryId = categoryIndex;
      // The list type "vods" turns into the stream type "vod" here, as does anything else but
      // "series".
      stream.streamType = listType == "series" ? "series" : "vod";
      stream.seriesId = seriesId;
      stream.seriesName = seriesName;
      stream.seriesYear = seriesYear;
      globals_.currentStream = stream;
    }
  }
  // When a separate record was pushed, the live one now collects the rest from the globals. The
  // live record itself must not do so: capturing would replace its loaded `wasPlaying` with the
  // bridge's present state, which is false while there is no bridge.
  if (this != &live) live.captureFromGlobals();
}

// ---- derived ----

bool PlaybackService::isVod() const {
  // The live flag decides first, whatever the other fields say. After that a movie id is enough,
  // so a record with an empty list type still counts as on demand.
  if (isLiveStream) return false;
  return listType == "vods" || listType == "series" || !vodStreamId.isEmpty();
}

// Tries the saved name, then the current stream's name, then the last part of the URL, and ends
// with a general label, so the result is not empty.
QString PlaybackService::displayName() const {
  if (!streamName.isEmpty()) return streamName;
  if (globals_.currentStream && !globals_.currentStream->name.isEmpty()) return globals_.currentStream->name;
  if (!url.isEmpty()) {
    QString segment = url.section('/', -1);
    // Cuts at the first dot: "812.mkv" gives "812" and "show.s01.mkv" gives "show". A URL ending
    // in a slash, or a last part starting with a dot, leaves nothing and falls through to the
    // label.
    const qsizetype dot = segment.indexOf('.');
    if (dot >= 0) segment = segment.left(dot);
    if (!segment.isEmpty()) return segment;
  }
  return isVod() ? "VOD Content" : "Live Stream";
}

}  // namespace app
