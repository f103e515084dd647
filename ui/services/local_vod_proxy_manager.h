#pragma once
// The window's local server: the core's VOD proxy with the management API
// registered on it, started once and shared by every caller (the start-up's
// warm-up, the web console's auto-start, the catalogue client, playback),
// and the turning of playable items into loopback URLs of that proxy.
//
// `ensureProxy` opens the window's own content, guide and settings handles on
// the database files the worker uses, creates the proxy off the GUI thread,
// copies the web console's passcode into the settings database, opens the
// process's sync engine over the stores, registers the management API and
// probes it (POST /api/auth); then it starts the window's event listener on
// the server. Callers during a start share it; a failed step destroys the
// proxy made so far (no port stays open), fails them all, and the next call
// tries again. `dispose` drops the proxy (and a start under way), the media
// registry and the event listener; the stores and the sync engine stay open.
// The native proxy is destroyed on the binding's pool (stopping its server
// cancels the sync it runs and waits for it to notice); the future completes
// when it is gone.
//
// Stream preparation: the core's calls that may wait (a database read, a
// live session that replaces the previous one, the resume pre-fetch) run on
// the binding's pool; their results come back on the GUI thread. A job in
// flight keeps the proxy alive through its own reference, so `dispose`
// never waits: the native proxy goes when the last job ends.
//
// A WindowContext service; GUI-thread only. Every future completes on the
// GUI loop; the stream operations never fail (they answer none and log).
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <QString>

#include "future/future.h"
#include "services/local_proxy_cache_snapshot.h"
#include "services/local_proxy_media.h"

namespace toolkit {
class WindowContext;
}
namespace zenthra {
class VodProxy;
}

namespace app {

class LocalVodProxyManager {
 public:
  struct Options {
    // The check that the management API answers on the new server; null:
    // `assertManagementApiReady` on the window's REST client.
    std::function<toolkit::Future<toolkit::Done>(int port)> probe;
  };
  // The catalogue's provider lookup (id above 0, else not known).
  using ProviderIdLookup = std::function<toolkit::Future<int64_t>(const QString& providerName)>;

  explicit LocalVodProxyManager(toolkit::WindowContext& context) : LocalVodProxyManager(context, Options{}) {}
  LocalVodProxyManager(toolkit::WindowContext& context, Options options);
  ~LocalVodProxyManager();
  LocalVodProxyManager(const LocalVodProxyManager&) = delete;
  LocalVodProxyManager& operator=(const LocalVodProxyManager&) = delete;

  static LocalVodProxyManager& instance(toolkit::WindowContext& context);

  // The running server's port.
  toolkit::Future<int> ensureProxy();
  void warmUpProxy();
  toolkit::Future<toolkit::Done> dispose();
  // Makes sure the server runs, then turns its IPTV log on.
  toolkit::Future<toolkit::Done> setIptvLoggingEnabled();
  std::shared_ptr<zenthra::VodProxy> proxy() const { return proxy_; }
  // What else runs on the window's server (the web console's bridge, the
  // downloads' events): told, in the order attached, once each server is up
  // and when `dispose` takes it down. The window's composition attaches them.
  struct Attachment {
    std::function<void(int port, const std::shared_ptr<zenthra::VodProxy>& proxy)> started;
    std::function<void()> stopped;
  };
  void attach(Attachment attachment) { attachments_.push_back(std::move(attachment)); }

  // Set by the catalogue client once it runs; without it (or when it does not
  // know the name) the window's worker is asked.
  void setProviderIdLookup(ProviderIdLookup lookup) { providerIdLookup_ = std::move(lookup); }

  // ---- stream preparation ----
  static MediaType inferMediaTypeFromUrl(const QString& url) { return app::inferMediaTypeFromUrl(url); }
  // Registers a movie or HLS media under its stable media id; none on failure.
  // An HLS playlist (by its type, or by the answer of an address of the MP4
  // type, probed off the GUI thread) is registered with the proxy's HLS
  // context and its descriptor has the HLS type.
  toolkit::Future<std::optional<LocalProxyMediaDescriptor>> prepareForPlayback(
      const std::optional<MediaHeaders>& headers, MediaType mediaType, const QString& originUrl,
      int64_t initialSeekMs = 0);
  // "http://127.0.0.1:<port>/<kind>/<provider id>/<stream id>" for a catalogue
  // movie ("movie") or episode ("series"); none when the provider is unknown.
  toolkit::Future<std::optional<QString>> prepareVodStream(const QString& providerName, const QString& streamId,
                                                           const QString& kind);
  // The loopback URL of the live session of that channel; `originalUrl` when
  // it already is a URL of this proxy; none on failure. For a provider the
  // store knows the channel's stream is read from the catalogue first; the
  // origin URL serves where it holds none (and for unknown providers).
  toolkit::Future<std::optional<QString>> prepareLiveStream(int64_t channelId, const QString& providerName,
                                                            const QString& originalUrl = QString());
  // Only while a proxy runs; otherwise they do nothing.
  toolkit::Future<toolkit::Done> seekLiveStream(int64_t channelId, const QString& providerName,
                                                const QString& position);
  toolkit::Future<toolkit::Done> seekLiveStreamTs(int64_t channelId, const QString& providerName,
                                                  int64_t timestamp);
  // Pre-fetches the resume area; only for a position above 0 and a running
  // proxy (it starts none). Failures are logged, never reported.
  toolkit::Future<toolkit::Done> primeInitialSeek(const QString& mediaId, int64_t positionMs);
  // None while no proxy runs or when the core has no report; a malformed
  // report fails the future.
  toolkit::Future<std::optional<LocalProxyCacheSnapshot>> cacheSnapshotFor(const QString& mediaId);
  // Forgets the media here (it stays registered in the core) and clears the
  // playback state's media id when it is this one.
  void releaseMedia(const QString& mediaId);
  std::optional<LocalProxyMediaDescriptor> registeredMedia(const QString& mediaId) const;
  // Above 0, or -1 when no lookup knows the provider.
  toolkit::Future<int64_t> resolveProviderId(const QString& providerName);

 private:
  toolkit::Future<int> start();
  static toolkit::Future<toolkit::Done> disposeOffGui(std::shared_ptr<zenthra::VodProxy> proxy);
  toolkit::Future<std::optional<LocalProxyMediaDescriptor>> registerForPlayback(
      const std::optional<MediaHeaders>& headers, MediaType mediaType, const QString& originUrl,
      int64_t initialSeekMs);
  // The live-session key of a provider: its catalogue id, else the hash.
  toolkit::Future<int64_t> sessionProviderId(const QString& providerName);

  toolkit::WindowContext& context_;
  Options options_;
  ProviderIdLookup providerIdLookup_;
  std::shared_ptr<zenthra::VodProxy> proxy_;
  std::optional<toolkit::Future<int>> starting_;
  // Bumped by `dispose`: a start from before it ends without installing its proxy.
  uint64_t generation_ = 0;
  std::map<QString, LocalProxyMediaDescriptor> media_;
  std::vector<Attachment> attachments_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace app
