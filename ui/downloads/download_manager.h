#pragma once
// The window's client of the process's download manager (`DownloadManager`):
// it acquires the shared core manager on first use and subscribes to its
// events (it installs no callback of its own), turns movies and episodes of
// the catalogue into download requests, reads the downloads fresh from the
// core on every call, and plays a finished file.
//
// Paths: every download lands inside the downloads folder. Each part of a
// file name is reduced to [A-Za-z0-9._-], the extension comes from a list of
// media extensions, a name is at most 150 bytes, and the resolved path must
// lie inside the folder, else the request is refused. A failed creation of
// the core's manager leaves this client uninitialised, so the next call tries
// again.
//
// A WindowContext service; GUI thread only. The running proxy is handed in
// as event broadcaster (`setEventBroadcaster`) by the local proxy manager.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <QList>
#include <QString>

#include "downloads/download_item.h"
#include "notify/change_notifier.h"
#include "records/xseries.h"
#include "records/xstream.h"

namespace toolkit {
class WindowContext;
}
namespace zenthra {
class SharedDownloadManager;
class VodProxy;
}  // namespace zenthra

namespace app {

class DownloadManager : public toolkit::ChangeNotifier {
 public:
  static constexpr int kMaxNameBytes = 150;

  struct Options {
    QString root;  // empty: the documents folder + "/downloads"
    // Plays a finished file (its file URL); null: the host's setMedia.
    std::function<void(const QString& fileUrl, const DownloadItem& item)> playFile;
  };

  explicit DownloadManager(toolkit::WindowContext& context) : DownloadManager(context, Options{}) {}
  DownloadManager(toolkit::WindowContext& context, Options options);
  ~DownloadManager() override;
  static DownloadManager& instance(toolkit::WindowContext& context);

  // True once the core's manager is acquired; false (and logged) when its
  // creation failed, in which case the next call tries again.
  bool ensureInitialized();
  bool initialized() const { return shared_ != nullptr; }
  bool isInitialized() const { return shared_ != nullptr; }
  const QString& downloadsRoot() const { return root_; }
  int maxConcurrentDownloads() const { return max_concurrent_; }

  // None when the request is refused; `lastRefusal` then says why.
  std::optional<DownloadItem> enqueueVodDownload(const QString& providerName, const catalog::XStream& stream);
  std::optional<DownloadItem> enqueueSeriesEpisodeDownload(const catalog::XSeriesEpisode& episode,
                                                           const QString& providerName,
                                                           const catalog::XSeriesInfo& info);
  const QString& lastRefusal() const { return last_refusal_; }
  QList<DownloadItem> items();
  QList<DownloadItem> queueItems();
  QList<DownloadItem> downloadedItems();
  std::optional<DownloadItem> findItem(std::optional<int64_t> dbId, const QString& providerName,
                                       const QString& streamId, const QString& streamType);
  std::optional<DownloadItem> findItemById(const QString& id);
  void pauseDownload(const QString& id);
  void resumeDownload(const QString& id);
  void deleteDownload(const QString& id);
  // Every download gone, as one by one: a running transfer stops, each
  // record and each file inside the downloads folder go (nothing else is
  // touched). Answers how many there were. For "Reset App".
  int removeAll();
  void setMaxConcurrentDownloads(int count);
  // Nothing when the file is missing or the provider unknown (but "Plex").
  void playLocalDownload(const DownloadItem& item, int64_t initialSeekMs = 0);
  void setEventBroadcaster(std::shared_ptr<zenthra::VodProxy> proxy);
  void dispose();

  static QString formatBytes(double bytes);
  static QString formatSpeed(double bytesPerSecond);
  static QString downloadId(const QString& provider, const QString& streamType, const QString& streamId);
  // The file's path inside `root`, or none when it would leave it.
  static std::optional<QString> buildLocalPath(const QString& root, const QString& title, const QString& id,
                                               const QString& extension, const QString& fallbackExtension);

 private:
  std::optional<DownloadItem> enqueue(const QJsonObject& request);
  std::nullopt_t refuse(const QString& reason);

  toolkit::WindowContext& context_;
  Options options_;
  QString root_;
  QString last_refusal_;
  int max_concurrent_ = 1;
  std::shared_ptr<zenthra::SharedDownloadManager> shared_;
  int subscription_ = 0;
  // Not kept alive from here: a disposed proxy must be free to close its port.
  std::weak_ptr<zenthra::VodProxy> broadcaster_;
};

}  // namespace app
