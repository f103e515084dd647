/*
 * Keeps the core's proxy behind a shared reference and turns calls on it into calls of the core's
 * function table. Calls that need the proxy first pass through live(), which raises once the
 * reference is gone; then they convert their texts, call the table and hand back or decode the
 * answer. The priming and cache-clearing jobs carry their own copy of the reference, so disposal
 * during such a job only drops the owner's share. Where a failure is raised, its text comes from
 * the core's last error, read at once on the thread that made the call.
 */
#include "zenthra/vod_proxy.h"

#include <QRandomGenerator>

#include "zenthra/content_store.h"
#include "zenthra/epg_store.h"
#include "zenthra/native_text.h"
#include "zenthra/off_gui.h"
#include "zenthra/settings_store.h"
#include "zenthra/sync_engine.h"
#include "zenthra/zenthra.h"
#include "zenthra/zenthra_exception.h"

namespace zenthra {
namespace {

const VykApi& api() { return Zenthra::bindings().table(); }
constexpr int32_t kRangeFetchTimeoutMs = 10000;

// An empty name counts as "Small" and gives 2000 ms, while a name not listed gives 5000, between
// "Small" and "Large". The comparison is case-sensitive: "large" gives 5000, not 10000.
int32_t minBufferForPlaybackMs(const QString& bufferSize) {
  if (bufferSize.isEmpty() || bufferSize == QLatin1String("Small")) return 2000;
  if (bufferSize == QLatin1String("Large")) return 10000;
  if (bufferSize == QLatin1String("Huge")) return 30000;
  return 5000;
}

}  // namespace

// Call it right after the failed call and on the same thread, since the core keeps its last error
// per thread. With no text from the proxy or the core the result is "Unknown error".
QString proxyFailureReason() { return Zenthra::vodLastError().value_or(Zenthra::lastError()); }

// Owner of one core handle, shared by the VodProxy and its running jobs. createProxy raises on a
// null handle before a Native is made, so the destructor can count on a real one.
struct VodProxy::Native {
  explicit Native(void* h) : handle(h) {}
  ~Native() {
    // This call still needs a live handle, so it has to come before the destroy.
    api().vod_proxy_set_log_callback(handle, nullptr, nullptr);
    api().vod_proxy_destroy(handle);
  }
  void* handle;
};

namespace {
// The error text is read here, before the exception leaves: under create this runs on a worker,
// and the GUI thread would find its own last error instead.
void* createProxy(const QString& cacheDir, const QJsonObject& configuration) {
  Zenthra::ensureInitialized();
  NativeText dir(cacheDir), config(configuration);
  void* handle = api().vod_proxy_create(dir.get(), config.get());
  if (!handle) throw ZenthraException(QStringLiteral("Failed to create VOD proxy: ") + proxyFailureReason());
  return handle;
}
}  // namespace

VodProxy::VodProxy(const QString& cacheDir, const QJsonObject& configuration)
    : native_(std::make_shared<Native>(createProxy(cacheDir, configuration))) {}

VodProxy::VodProxy(std::shared_ptr<Native> native) : native_(std::move(native)) {}

VodProxy::~VodProxy() { dispose(); }

toolkit::Future<std::shared_ptr<VodProxy>> VodProxy::create(const QString& cacheDir,
                                                              const QJsonObject& configuration) {
  return runOffGui([cacheDir, configuration] {
    // Built here and handed over whole, so the GUI thread only takes ownership.
    return std::shared_ptr<VodProxy>(new VodProxy(std::make_shared<Native>(createProxy(cacheDir, configuration))));
  });
}

QJsonObject VodProxy::configuration(const QString& cacheDir, const QString& contentDbPath, const QString& bufferSize,
                                    const QString& userAgent) {
  // The limits fit together: 512 MiB in all holds two assets at their 256 MiB limit, and with 4
  // MiB chunks the read-ahead of 32 MiB is 8 chunks and the first-request prefetch of 8 MiB is 2.
  return QJsonObject{
      {"cache_dir", cacheDir},
      {"db_path", contentDbPath},
      {"global_max_bytes", qint64(536870912)},
      {"per_asset_max_bytes", qint64(268435456)},
      {"chunk_size", qint64(4194304)},
      {"read_ahead_bytes", qint64(33554432)},
      {"bytes_per_second_hint", qint64(524288)},
      {"tail_prefetch_bytes", qint64(524288)},
      {"max_response_bytes", qint64(0)},
      {"min_buffer_for_playback_ms", minBufferForPlaybackMs(bufferSize)},
      {"enable_first_request_prefetch", true},
      {"first_request_prefetch_bytes", qint64(8388608)},
      {"user_agent", userAgent.isEmpty() ? QStringLiteral("VodProxy/1.0") : userAgent},
      {"control_key", controlKey()},
  };
}

QString VodProxy::controlKey() {
  // A local static is initialised once even when threads arrive together, so every configuration
  // carries the same key. The 24 bytes are filled as 24 / 4 = 6 words of 32 bits and give 48 hex
  // characters; the size must stay a multiple of 4, or the last bytes would stay unfilled.
  static const QString key = [] {
    QByteArray bytes(24, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    return QString::fromLatin1(bytes.toHex());
  }();
  return key;
}

// Returns a reference to the member itself, which dispose resets, so a job that outlives the call
// must hold a copy.
const std::shared_ptr<VodProxy::Native>& VodProxy::live() const {
  if (!native_) throw StateError(QStringLiteral("VodProxy has been disposed"));
  return native_;
}

void* VodProxy::handle() const { return live()->handle; }

uint16_t VodProxy::port() const { return api().vod_proxy_get_port(handle()); }

QString VodProxy::url() const { return copyCoreText(api().vod_proxy_get_url(handle())).value_or(QString()); }

QJsonObject VodProxy::prepareMedia(const std::optional<QJsonObject>& headers, const QString& mediaId,
                                   const QString& url, int32_t seekPositionMs) {
  // Taken before any text is converted, so a disposed proxy raises at once.
  void* h = handle();
  NativeText id(mediaId), origin(url);
  // Absent headers go to the core as a null pointer, while an empty object still goes as a text.
  // The optional is declared outside the if so that its buffer lives through the call.
  std::optional<NativeText> headersText;
  if (headers) headersText.emplace(*headers);
  char* answer = api().vod_proxy_prepare_media(h, id.get(), origin.get(), headersText ? headersText->get() : nullptr,
                                               seekPositionMs);
  if (!answer) throw ZenthraException(QStringLiteral("Failed to prepare media: ") + proxyFailureReason());
  return decodeObject(*takeHeapText(answer));
}

QJsonObject VodProxy::prepareHlsMedia(const std::optional<QJsonObject>& headers, const QString& mediaId,
                                      const QString& url, int32_t mode) {
  void* h = handle();
  NativeText id(mediaId), origin(url);
  std::optional<NativeText> headersText;
  if (headers) headersText.emplace(*headers);
  char* answer =
      api().vod_proxy_prepare_hls_media(h, id.get(), origin.get(), headersText ? headersText->get() : nullptr, mode);
  if (!answer) throw ZenthraException(QStringLiteral("Failed to prepare HLS media: ") + proxyFailureReason());
  return decodeObject(*takeHeapText(answer));
}

toolkit::Future<toolkit::Done> VodProxy::primeForResume(const QString& mediaId, int32_t positionMs) {
  // On a disposed proxy this raises directly to the caller, not through the future.
  std::shared_ptr<Native> native = live();
  return runOffGui([native, mediaId, positionMs] {
    NativeText id(mediaId);
    const int32_t rc = api().vod_proxy_prime_for_resume(native->handle, id.get(), positionMs, kRangeFetchTimeoutMs);
    if (rc != 0) {
      throw ZenthraException(QStringLiteral("Failed to prime for resume (rc=%1): ").arg(rc) + proxyFailureReason());
    }
  });
}

std::optional<QString> VodProxy::iptvStart(int64_t providerId, int64_t channelId) {
  // Unlike prepareMedia, a missing answer is not raised but returned as an empty optional.
  return takeHeapText(api().vod_proxy_iptv_start(handle(), providerId, channelId));
}

std::optional<QString> VodProxy::iptvStartUrl(int64_t providerId, int64_t channelId, const QString& url) {
  void* h = handle();
  NativeText u(url);
  return takeHeapText(api().vod_proxy_iptv_start_url(h, providerId, channelId, u.get()));
}

void VodProxy::iptvSeek(int64_t providerId, int64_t channelId, const QString& url) {
  void* h = handle();
  NativeText u(url);
  api().vod_proxy_iptv_seek(h, providerId, channelId, u.get());
}

void VodProxy::iptvSeekTs(int64_t providerId, int64_t channelId, int64_t timestamp) {
  api().vod_proxy_iptv_seek_ts(handle(), providerId, channelId, timestamp);
}

std::optional<QJsonObject> VodProxy::getCacheReport(const QString& mediaId) {
  void* h = handle();
  NativeText id(mediaId);
  return takeOptionalObject(api().vod_proxy_cache_report(h, id.get()));
}

toolkit::Future<toolkit::Done> VodProxy::clearAllCache() {
  std::shared_ptr<Native> native = live();
  return runOffGui([native] { api().vod_proxy_clear_all_cache(native->handle); });
}

void VodProxy::setIptvLoggingEnabled(bool enabled) { api().vod_proxy_set_iptv_logging_enabled(handle(), enabled); }

void VodProxy::registerManagementApi(const ContentStore& content, const EpgStore& epg, const SettingsStore* settings,
                                     const SyncEngine& syncEngine) {
  void* h = handle();
  // Only raw handles cross here; neither this object nor its Native holds a reference that would
  // keep the stores or the engine open.
  api().vod_proxy_register_management_api(h, content.handle(), epg.handle(), syncEngine.handle(),
                                          settings ? settings->handle() : nullptr);
}

// Drops this object's share only, and a second call does nothing.
void VodProxy::dispose() { native_.reset(); }

}  // namespace zenthra
