#pragma once
// VodProxy: the UI's handle of the core's local proxy and server.
//
// Owns the native proxy from construction until `dispose` (or destruction);
// afterwards every member raises StateError "VodProxy has been disposed".
// Creation starts the server's threads and may take a while, so windows use
// `create`, which builds the proxy on a worker thread; `primeForResume` is
// likewise run off the GUI thread. Work in flight keeps the native proxy
// alive through a shared reference: `dispose` never waits, and the proxy is
// destroyed when the last such work ends. The UI installs no log or platform
// callbacks, and `dispose` clears the log callback before destroying.
// Members other than the asynchronous ones are GUI-thread calls.
#include <cstdint>
#include <memory>
#include <optional>

#include <QJsonObject>
#include <QString>

#include "future/future.h"

namespace zenthra {

class ContentStore;
class EpgStore;
class SettingsStore;
class SyncEngine;

class VodProxy {
 public:
  // Blocking; raises ZenthraException "Failed to create VOD proxy: <error>".
  VodProxy(const QString& cacheDir, const QJsonObject& configuration);
  ~VodProxy();
  VodProxy(const VodProxy&) = delete;
  VodProxy& operator=(const VodProxy&) = delete;

  // Creates the proxy on a worker thread; the result arrives on the GUI thread.
  static toolkit::Future<std::shared_ptr<VodProxy>> create(const QString& cacheDir, const QJsonObject& configuration);

  // The creation document of this system. `bufferSize` is the preference
  // "buffer_size" ("Small", "Large", "Huge"); an empty `userAgent` gives "VodProxy/1.0".
  static QJsonObject configuration(const QString& cacheDir, const QString& contentDbPath, const QString& bufferSize,
                                   const QString& userAgent);

  // The secret of this process that the core's internal control routes ask
  // for (header "X-Control-Key"): `configuration` hands it to every proxy,
  // the UI's control bridge sends it. Random, made once per process.
  static QString controlKey();

  uint16_t port() const;
  QString url() const;
  void* handle() const;

  // Raises ZenthraException "Failed to prepare media: <error>" on a null answer.
  QJsonObject prepareMedia(const std::optional<QJsonObject>& headers, const QString& mediaId, const QString& url,
                           int32_t seekPositionMs);
  // An HLS playlist (master or media): its variants, keys and segments are
  // served back through the proxy, so relative URIs keep working. `mode`
  // picks the variant the proxy names: 0 lowest, 1 middle, 2 highest
  // bandwidth. Raises ZenthraException "Failed to prepare HLS media: <error>".
  QJsonObject prepareHlsMedia(const std::optional<QJsonObject>& headers, const QString& mediaId, const QString& url,
                              int32_t mode = 2);
  // Fails with "Failed to prime for resume (rc=<n>): <error>" for a non-zero answer.
  toolkit::Future<toolkit::Done> primeForResume(const QString& mediaId, int32_t positionMs);
  std::optional<QString> iptvStart(int64_t providerId, int64_t channelId);
  std::optional<QString> iptvStartUrl(int64_t providerId, int64_t channelId, const QString& url);
  void iptvSeek(int64_t providerId, int64_t channelId, const QString& url);
  void iptvSeekTs(int64_t providerId, int64_t channelId, int64_t timestamp);
  std::optional<QJsonObject> getCacheReport(const QString& mediaId);
  // Empties the proxy's movie cache (its index and its chunk files) and its
  // HLS segment folders, on the binding's pool; the proxy serves on, fetching
  // again what is asked next.
  toolkit::Future<toolkit::Done> clearAllCache();
  void setIptvLoggingEnabled(bool enabled);
  // `settings` may be null: a null pointer goes in the settings position.
  void registerManagementApi(const ContentStore& content, const EpgStore& epg, const SettingsStore* settings,
                             const SyncEngine& syncEngine);

  bool isDisposed() const { return native_ == nullptr; }
  void dispose();

 private:
  struct Native;
  explicit VodProxy(std::shared_ptr<Native> native);
  const std::shared_ptr<Native>& live() const;
  std::shared_ptr<Native> native_;
};

// The proxy's last error, else the core's: the tail of the proxy's failure texts.
QString proxyFailureReason();

}  // namespace zenthra
