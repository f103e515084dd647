/*
 * Turns catalogue entries into requests for the shared core manager and hands finished files to
 * the player. An enqueue goes from the provider's details to an address and a checked local path,
 * then as one JSON request to the core, whose stored answer is parsed back. `shared_` is the state
 * the methods hinge on: enqueueing, removing all and playing try to acquire it, while listing,
 * pausing, resuming and deleting one download do nothing without it. No list is cached here, so
 * core events and local changes only tell listeners to read again.
 */
#include "downloads/download_manager.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

#include "catalog/catalog_service.h"
#include "catalog/catalog_window.h"
#include "playback/video_control.h"
#include "records/xstream_utils.h"
#include "state/globals.h"
#include "state/navigation_service.h"
#include "state/playback_record.h"
#include "utils/logger.h"
#include "utils/preferences.h"
#include "window_context/window_context.h"
#include "zenthra/shared_download_manager.h"
#include "zenthra/vod_proxy.h"

namespace app {

namespace {

// Lower case and without the dot, the form `buildLocalPath` brings an extension into before it
// looks here.
const QStringList kMediaExtensions{"mp4", "mkv", "avi", "ts", "m4v", "mov", "webm", "flv", "wmv",
                                   "mpg", "mpeg", "m2ts", "3gp", "mp3", "aac", "m4a", "ogg", "ogv"};

// Every character outside [A-Za-z0-9._-] becomes "_".
QString cleanPart(const QString& part) {
  QString out;
  out.reserve(part.size());
  // This works on UTF-16 units, one out for each one in, so the length is kept and an emoji stored
  // as a surrogate pair becomes "__".
  for (QChar c : part) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                      c == '_' || c == '-';
    out += keep ? c : QChar('_');
  }
  return out;
}

// None covers both a window without a catalogue service and a provider name the catalogue does not
// know; callers cannot tell the two apart.
std::optional<catalog::ProviderDetails> providerDetails(toolkit::WindowContext& context, const QString& name) {
  if (!context.hasService<catalog::CatalogWindow>()) return std::nullopt;
  const catalog::Provider* provider = catalog::CatalogWindow::of(context).service().provider(name);
  if (!provider) return std::nullopt;
  return provider->providerDetail;
}

// The headers travel as the text of a JSON object, the form `headersOf` unpacks from
// "headers_json". They are the defaults at the time of the request.
QString headersJson(toolkit::WindowContext& context) {
  QJsonObject headers;
  const auto& map = globals(context).defaultHeaders;
  for (auto it = map.begin(); it != map.end(); ++it) headers.insert(it.key(), it.value());
  return QString::fromUtf8(QJsonDocument(headers).toJson(QJsonDocument::Compact));
}

}  // namespace

// Construction only settles the folder; making it and acquiring the core's manager wait for
// `ensureInitialized`. The body reads `options_` because `options` has already been moved from.
DownloadManager::DownloadManager(toolkit::WindowContext& context, Options options)
    : context_(context), options_(std::move(options)) {
  root_ = options_.root.isEmpty()
              ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/downloads")
              : options_.root;
}

DownloadManager::~DownloadManager() { dispose(); }

DownloadManager& DownloadManager::instance(toolkit::WindowContext& context) {
  return context.service<DownloadManager>();
}

// `shared_` is assigned last, after the broadcaster and the subscription are in place, so an
// exception on the way leaves it null and the client counts as uninitialised.
bool DownloadManager::ensureInitialized() {
  if (shared_) return true;
  auto prefs = globals(context_).prefs;
  max_concurrent_ = prefs ? static_cast<int>(prefs->getInt("downloads_max_concurrent").value_or(1)) : 1;
  if (!QDir().mkpath(root_)) {
    // Not marked initialised: the next call tries again.
    logE(QStringLiteral("DownloadManager: the downloads folder cannot be made: ") + root_);
    return false;
  }
  try {
    auto shared = zenthra::SharedDownloadManager::acquire(root_, max_concurrent_);
    // A proxy may have been handed in before the manager existed; it was only remembered then and
    // is passed on here if it is still alive and not disposed.
    if (auto proxy = broadcaster_.lock(); proxy && !proxy->isDisposed()) shared->manager().setEventBroadcaster(*proxy);
    // The callback captures `this`, so the subscription must end before this object does, which
    // `dispose` sees to. The event's contents are not kept, since listeners fetch the current
    // records themselves.
    subscription_ = shared->subscribe(nullptr, [this](const QJsonObject& event) {
      const QString type = event.value("type").toString();
      if (type == "download_progress" || type == "download_status") notifyListeners();
    });
    shared_ = std::move(shared);
    return true;
  } catch (const std::exception& e) {
    // Not marked initialised: the next call creates it again.
    logE(QStringLiteral("DownloadManager: the download manager could not be created: ") + QString::fromUtf8(e.what()));
    return false;
  }
}

// The proxy is remembered even when no manager is acquired yet, and `ensureInitialized` then
// delivers it. A failure here is logged and does not reach the caller.
void DownloadManager::setEventBroadcaster(std::shared_ptr<zenthra::VodProxy> proxy) {
  broadcaster_ = proxy;
  if (shared_ && proxy && !proxy->isDisposed()) {
    try {
      shared_->manager().setEventBroadcaster(*proxy);
    } catch (const std::exception& e) {
      logW(QStringLiteral("DownloadManager: event broadcaster not set: ") + QString::fromUtf8(e.what()));
    }
  }
}

// The same stream always yields the same id, for example "Home:movie:42", which is what lets
// `findItem` recognise it without a database row.
QString DownloadManager::downloadId(const QString& provider, const QString& streamType, const QString& streamId) {
  return provider + ':' + streamType + ':' + streamId;
}

// Builds title, id and extension into one name: "My Film: 2" with id "42" and "MKV" gives
// "My_Film__2_42.mkv". An extension outside the media list is replaced by the fallback.
std::optional<QString> DownloadManager::buildLocalPath(const QString& root, const QString& title, const QString& id,
                                                       const QString& extension, const QString& fallbackExtension) {
  QString ext = extension.toLower();
  if (!kMediaExtensions.contains(ext)) ext = fallbackExtension;
  const QString suffix = '_' + cleanPart(id) + '.' + ext;
  QString name = cleanPart(title) + suffix;
  if (name.toUtf8().size() > kMaxNameBytes) {
    // The title gives way; every character here is one byte.
    const int room = kMaxNameBytes - static_cast<int>(suffix.size());
    // Only the title is shortened, since the id tells equal titles apart. The suffix "_42.mkv"
    // takes 7 of the 150 bytes and leaves 143 for the title; a suffix that leaves no room is
    // refused.
    if (room < 1) return std::nullopt;
    name = cleanPart(title).left(room) + suffix;
  }
  if (name.startsWith('.')) name[0] = '_';  // no hidden files, no "." or ".."
  // The folder as the system resolves it (links followed), and the file
  // inside it; a link already standing under that name must not lead out.
  const QFileInfo folder(root);
  // `canonicalFilePath` is empty for a folder that does not exist, hence the cleaned absolute path
  // in that case.
  const QString base = folder.exists() ? folder.canonicalFilePath() : QDir::cleanPath(folder.absoluteFilePath());
  const QString path = QDir::cleanPath(base + '/' + name);
  // The slash belongs to the comparison: without it "/data/downloads2/x" would count as inside
  // "/data/downloads". The second test refuses a name that path cleaning has altered.
  if (!path.startsWith(base + '/') || QFileInfo(path).fileName() != name) return std::nullopt;
  const QFileInfo existing(path);
  // A link is refused wherever it points. It is tested apart from `exists`, which follows links
  // and is false for a dangling one.
  if (existing.isSymLink() || (existing.exists() && !existing.canonicalFilePath().startsWith(base + '/'))) {
    return std::nullopt;
  }
  return path;
}

// Listeners are told before the stored record is parsed, so they learn of the new download even if
// `fromJson` throws. The answer is the core's record, not an echo of the request.
std::optional<DownloadItem> DownloadManager::enqueue(const QJsonObject& request) {
  if (!shared_) throw std::runtime_error("Failed to enqueue download: the download manager is not running");
  const QJsonObject stored = shared_->manager().enqueue(request);
  notifyListeners();
  return DownloadItem::fromJson(stored);
}

// Returning `nullopt` lets a caller log, remember the reason and leave in one statement.
std::nullopt_t DownloadManager::refuse(const QString& reason) {
  last_refusal_ = reason;
  logW("DownloadManager: refused a download: " + reason);
  return std::nullopt;
}

std::optional<DownloadItem> DownloadManager::enqueueVodDownload(const QString& providerName,
                                                                const catalog::XStream& stream) {
  // A manager that cannot run is an exception, whereas a request that cannot be met is none plus a
  // reason. The reason is cleared next, so one from an earlier call does not linger after a
  // success.
  if (!ensureInitialized()) throw std::runtime_error("Failed to enqueue download: the download manager is not running");
  last_refusal_.clear();
  const auto details = providerDetails(context_, providerName);
  if (!details) return refuse("the provider " + providerName + " is unknown");
  // The address and the record keep this extension as it is, while the file's name may take the
  // fallback: "xyz" stays in the request, but the file ends in ".mp4".
  const QString extension = stream.containerExtension.isEmpty() ? "mp4" : stream.containerExtension;
  catalog::XStream located = stream;
  located.containerExtension = extension;  // the panel's address needs one too
  const QString url = catalog::XStreamUtils::buildStreamUrl(*details, located);
  if (url.isEmpty()) return refuse("no address for " + stream.name);
  const auto path = buildLocalPath(root_, stream.name, stream.streamId, extension, "mp4");
  if (!path) return refuse("its file would leave the downloads folder");
  // The keys are the snake_case spellings that `fromJson` tries first. A stream without a database
  // row sends null, which is read back as none.
  QJsonObject request{{"id", downloadId(providerName, stream.streamType, stream.streamId)},
                      {"provider_name", providerName},
                      {"title", stream.name},
                      {"url", url},
                      {"local_path", *path},
                      {"stream_type", stream.streamType},
                      {"stream_id", stream.streamId},
                      {"db_id", stream.dbId ? QJsonValue(qint64(*stream.dbId)) : QJsonValue()},
                      {"stream_icon", stream.streamIcon},
                      {"category_id", stream.categoryId},
                      {"container_extension", extension},
                      {"headers_json", headersJson(context_)}};
  return enqueue(request);
}

std::optional<DownloadItem> DownloadManager::enqueueSeriesEpisodeDownload(const catalog::XSeriesEpisode& episode,
                                                                          const QString& providerName,
                                                                          const catalog::XSeriesInfo& info) {
  if (!ensureInitialized()) throw std::runtime_error("Failed to enqueue download: the download manager is not running");
  last_refusal_.clear();
  const auto details = providerDetails(context_, providerName);
  if (!details) return refuse("the provider " + providerName + " is unknown");
  QString base = catalog::XStreamUtils::getStreamURLBase(*details);
  // The slash is added again when the address is joined, so a trailing one here would be doubled.
  if (base.endsWith('/')) base.chop(1);
  const QString extension = episode.containerExtension.isEmpty() ? "ts" : episode.containerExtension;
  // The episode's id and extension are path segments of the panel's URL.
  const QString url = base + '/' + QString::fromUtf8(QUrl::toPercentEncoding(episode.id)) + '.' +
                      QString::fromUtf8(QUrl::toPercentEncoding(extension));
  const QString title = episode.title.isEmpty() ? QStringLiteral("Episode %1").arg(episode.episodeNum) : episode.title;
  const auto path = buildLocalPath(root_, title, episode.id, extension, "ts");
  if (!path) return refuse("its file would leave the downloads folder");
  // The episode's own picture wins; the series cover stands in when it has none.
  const QString icon = episode.info && !episode.info->cover.isEmpty() ? episode.info->cover : info.cover;
  // The stream type is fixed to "series", so ids look like "Home:series:991", and the database row
  // sent is that of the series, not of the episode. The year is the part of the release date
  // before the first dash: "2019-05-01" gives "2019".
  QJsonObject request{{"id", downloadId(providerName, "series", episode.id)},
                      {"provider_name", providerName},
                      {"title", title},
                      {"url", url},
                      {"local_path", *path},
                      {"stream_type", "series"},
                      {"stream_id", episode.id},
                      {"db_id", QJsonValue()},
                      {"series_id", info.seriesId},
                      {"series_db_id", info.dbId.value_or(QJsonValue())},
                      {"series_name", info.name},
                      {"series_year", info.releaseDate.section('-', 0, 0)},
                      {"series_season_number", qint64(episode.season)},
                      {"series_episode_number", qint64(episode.episodeNum)},
                      {"stream_icon", icon},
                      {"category_id", info.categoryId},
                      {"container_extension", extension},
                      {"headers_json", headersJson(context_)}};
  return enqueue(request);
}

// Listing does not start the manager: before `ensureInitialized` has succeeded the list is empty,
// whatever the store holds. An exception from `fromJson` passes to the caller.
QList<DownloadItem> DownloadManager::items() {
  QList<DownloadItem> list;
  if (!shared_) return list;
  for (const QJsonValue& value : shared_->manager().getAllItems()) list << DownloadItem::fromJson(value.toObject());
  return list;
}

// The unfinished downloads, in the core's order. Failed and canceled ones appear neither here nor
// in `downloadedItems`.
QList<DownloadItem> DownloadManager::queueItems() {
  QList<DownloadItem> list;
  for (const auto& d : items()) {
    if (d.status == DownloadStatus::queued || d.status == DownloadStatus::downloading ||
        d.status == DownloadStatus::paused) {
      list << d;
    }
  }
  return list;
}

// The recorded status alone decides; whether the file still exists is checked when it is played.
QList<DownloadItem> DownloadManager::downloadedItems() {
  QList<DownloadItem> list;
  for (const auto& d : items()) {
    if (d.status == DownloadStatus::completed) list << d;
  }
  return list;
}

// The exact id is sought through the whole list before the database row gets a chance, so a row
// match standing earlier cannot win over it. The row serves as a fallback when the stream id
// differs, and only together with the same provider and stream type.
std::optional<DownloadItem> DownloadManager::findItem(std::optional<int64_t> dbId, const QString& providerName,
                                                      const QString& streamId, const QString& streamType) {
  const QList<DownloadItem> all = items();
  const QString id = downloadId(providerName, streamType, streamId);
  for (const auto& d : all) {
    if (d.id == id) return d;
  }
  if (dbId) {
    for (const auto& d : all) {
      if (d.providerName == providerName && d.streamType == streamType && d.dbId == dbId) return d;
    }
  }
  return std::nullopt;
}

std::optional<DownloadItem> DownloadManager::findItemById(const QString& id) {
  for (const auto& d : items()) {
    if (d.id == id) return d;
  }
  return std::nullopt;
}

// Pausing and resuming do not notify by themselves; listeners hear of them when the core sends a
// matching event.
void DownloadManager::pauseDownload(const QString& id) {
  if (shared_) shared_->manager().pause(id);
}
void DownloadManager::resumeDownload(const QString& id) {
  if (shared_) shared_->manager().resume(id);
}
void DownloadManager::deleteDownload(const QString& id) {
  if (!shared_) return;
  shared_->manager().remove(id);
  notifyListeners();
}

int DownloadManager::removeAll() {
  // The core's list is read from its store when the manager starts, so a
  // download of an earlier run is found although no page opened this run.
  if (!ensureInitialized()) return 0;
  // One snapshot serves both loops and the count, so removing records does not disturb the
  // iteration.
  const QList<DownloadItem> all = items();
  // The waiting ones are held first, so the slot a stopped transfer frees
  // starts none of them.
  for (const DownloadItem& item : all) {
    if (item.status == DownloadStatus::queued) shared_->manager().pause(item.id);
  }
  for (const DownloadItem& item : all) shared_->manager().remove(item.id);
  if (!all.isEmpty()) notifyListeners();
  return static_cast<int>(all.size());
}

void DownloadManager::setMaxConcurrentDownloads(int count) {
  // Out-of-range counts are pulled to the nearest limit: 0 becomes 1 and 9 becomes 4. The result
  // is stored even without a running manager, and `ensureInitialized` picks it up later.
  max_concurrent_ = std::clamp(count, 1, 4);
  if (auto prefs = globals(context_).prefs) prefs->setInt("downloads_max_concurrent", max_concurrent_);
  if (shared_) shared_->manager().setMaxConcurrent(max_concurrent_);
  notifyListeners();
}

// The result of the initialisation is ignored because playing needs only the file. Both checks
// come before any playback state is touched, so a refused call leaves what is playing as it was.
void DownloadManager::playLocalDownload(const DownloadItem& item, int64_t initialSeekMs) {
  ensureInitialized();
  if (!QFileInfo::exists(item.localPath)) return;
  auto details = providerDetails(context_, item.providerName);
  if (!details && item.providerName != "Plex") return;
  Globals& g = globals(context_);
  g.navigationService().setCurrentProviderName(item.providerName);
  // Season and episode numbers below 1 count as unknown: 0 gives none, 3 gives 3.
  const auto number = [](const std::optional<int64_t>& value) {
    return value && *value >= 1 ? std::optional<int>(static_cast<int>(*value)) : std::nullopt;
  };
  // This must come before the lines below, which read the new launch back through `currentLaunch`.
  beginPlayback(g, PlaybackLaunch::ofStream(item.providerName, item.toXStream(), number(item.seriesSeasonNumber),
                                            number(item.seriesEpisodeNumber)));
  // -1 stands for a launch without a numeric id.
  g.currentStreamId = currentLaunch(g)->numericId().value_or(-1);
  g.initialSeekPositionMs = initialSeekMs < 1 ? 0 : initialSeekMs;
  if (item.streamType == "series") {
    g.navigationService().setLastSeriesId(currentLaunch(g)->seriesId);
  } else {
    g.setCurrentVodName(item.title);
    g.setCurrentVodStreamId(item.streamId);
    // The downloads' store keeps a movie's type as the catalogue names it.
    g.setCurrentVodStreamType("movie");
  }
  g.setCurrentLiveStream(false);
  const QString fileUrl = QUrl::fromLocalFile(item.localPath).toString();
  g.setCurrentUrl(fileUrl);
  // The hook replaces only the launch itself; the playback state above is set either way.
  if (options_.playFile) {
    options_.playFile(fileUrl, item);
    return;
  }
  // The window's one launch path; the page stays open above the player.
  VideoControl::of(context_).launchVideoURLAndPopContext(fileUrl, false, details);
}

void DownloadManager::dispose() {
  if (shared_) {
    // Unsubscribing needs the shared manager, so it comes before this client's reference is
    // dropped. A second call, such as the destructor's after an explicit one, finds `shared_` null
    // and skips this.
    shared_->unsubscribe(subscription_);
    shared_.reset();
  }
  disconnect(this, &ChangeNotifier::changed, nullptr, nullptr);
}

QString DownloadManager::formatBytes(double bytes) {
  static const char* const kUnits[] = {"B", "KB", "MB", "GB", "TB"};
  int unit = 0;
  // Division stops at the last unit, so very large sizes stay in TB. One decimal is shown below 10
  // and none from there on: 1536 gives "1.5 KB", 10240 gives "10 KB".
  while (bytes >= 1024 && unit < 4) {
    bytes /= 1024;
    ++unit;
  }
  return QString::number(bytes, 'f', bytes < 10 ? 1 : 0) + ' ' + kUnits[unit];
}

QString DownloadManager::formatSpeed(double bytesPerSecond) {
  if (bytesPerSecond <= 0) return "0 B/s";
  // Rounding to whole bytes comes first, so 5.4 reads "5.0 B/s"; 2621440 gives "2.5 MB/s".
  return formatBytes(std::round(bytesPerSecond)) + "/s";
}

}  // namespace app
