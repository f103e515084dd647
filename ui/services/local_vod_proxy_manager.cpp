/*
 * Runs the local proxy server of a window context and turns media, VOD and live requests into
 * addresses on it. A request goes through ensureProxy(), which shares one start among concurrent
 * callers; the start opens three stores, creates the server, stores the passcode, registers the
 * management API and probes it before proxy_ is set. The preparing and seeking calls run in pool
 * jobs that hold their own reference to the server, and callbacks test alive_ before they touch a
 * member. dispose() raises generation_, which makes a start still under way give up at its next
 * check.
 */
#include "services/local_vod_proxy_manager.h"

#include "services/hls_answer_probe.h"

#include <algorithm>
#include <limits>

#include <QElapsedTimer>
#include <QJsonObject>

#include "services/management_api_probe.h"
#include "services/native_event_listener.h"
#include "state/globals.h"
#include "stores/native_content_store.h"
#include "stores/native_epg_store.h"
#include "stores/native_settings_store.h"
#include "utils/db_paths.h"
#include "utils/logger.h"
#include "window_context/window_context.h"
#include "worker/native_worker.h"
#include "zenthra/content_store.h"
#include "zenthra/epg_store.h"
#include "zenthra/off_gui.h"
#include "zenthra/settings_store.h"
#include "zenthra/sync_engine.h"
#include "zenthra/vod_proxy.h"
#include "zenthra/zenthra_exception.h"

namespace app {
namespace {

const QString kTag = QStringLiteral("LOCAL_PROXY");
using toolkit::Done;
using toolkit::FutureError;

QString textOf(const FutureError& error) { return QString::fromStdString(error.message); }

QString elapsedText(const QElapsedTimer& timer) { return QString::number(timer.elapsed()) + QStringLiteral("ms"); }

QString startName(bool byUrl) { return byUrl ? QStringLiteral("iptvStartUrl") : QStringLiteral("iptvStart"); }

// Brings a position into the 32-bit range the proxy calls take: -5 becomes 0, and 3,000,000,000
// becomes 2,147,483,647 instead of wrapping to a negative number.
int32_t clampedMs(int64_t ms) {
  return static_cast<int32_t>(std::clamp<int64_t>(ms, 0, std::numeric_limits<int32_t>::max()));
}

// The lookup holds its own reference to the preferences; with none loaded it answers none for any
// key.
PreferenceLookup lookupOf(Globals& g) {
  std::shared_ptr<Preferences> prefs = g.prefs;
  return [prefs](const QString& key) -> std::optional<QString> {
    return prefs ? prefs->getString(key) : std::nullopt;
  };
}

// All three opens, whatever each answers; true when all opened.
toolkit::Future<bool> openAll(toolkit::WindowContext& context, const QString& contentPath, const QString& epgPath,
                              const QString& settingsPath) {
  toolkit::Promise<bool> all;
  NativeContentStore& content = NativeContentStore::instance(context);
  NativeEpgStore& epg = NativeEpgStore::instance(context);
  NativeSettingsStore& settings = NativeSettingsStore::instance(context);
  // An open that fails, unlike one that answers false, ends the chain: the opens nested after it
  // are not run. The future completes with false then, so start() needs no error branch for it.
  auto failed = [all](const FutureError&) { all.complete(false); };
  content.open(contentPath).then(nullptr, [all, &epg, &settings, epgPath, settingsPath, failed](const bool& c) {
    epg.openWithPath(epgPath).then(nullptr, [all, c, &settings, settingsPath, failed](const bool& e) {
      settings.open(settingsPath).then(nullptr, [all, c, e](const bool& s) { all.complete(c && e && s); }, failed);
    }, failed);
  }, failed);
  return all.future();
}

// What the management API checks the web console's passcode against.
toolkit::Future<Done> copyPasscode(const std::shared_ptr<zenthra::SettingsStore>& settings, const QString& passcode) {
  // A blank passcode leaves the stored one as it is; otherwise the untrimmed text is written under
  // both keys.
  if (passcode.trimmed().isEmpty()) return toolkit::Future<Done>::ready({});
  return zenthra::runOffGui([settings, passcode] {
    settings->set(QStringLiteral("web_server_password"), passcode);
    settings->set(QStringLiteral("webServerPassword"), passcode);
  });
}

}  // namespace

LocalVodProxyManager::LocalVodProxyManager(toolkit::WindowContext& context, Options options)
    : context_(context), options_(std::move(options)) {}

// alive_ is a shared flag that callbacks copy, so one that fires after this object is gone sees
// false and leaves its members alone.
LocalVodProxyManager::~LocalVodProxyManager() {
  *alive_ = false;
  // What runs on the server goes before the server does.
  attachments_.clear();
  // Jobs still on the pool hold their own reference; the last one destroys it.
  if (proxy_) disposeOffGui(std::move(proxy_));
}

toolkit::Future<Done> LocalVodProxyManager::disposeOffGui(std::shared_ptr<zenthra::VodProxy> proxy) {
  // Stopping the server ends the sync it runs and waits for it to notice
  // (about a second): never on the GUI thread, which every window shares.
  return zenthra::runOffGui([proxy = std::move(proxy)]() mutable {
    proxy->dispose();
    // Releasing the pointer inside the job makes the release happen on the pool thread, not
    // wherever the job object is destroyed.
    proxy.reset();
  });
}

LocalVodProxyManager& LocalVodProxyManager::instance(toolkit::WindowContext& context) {
  return context.service<LocalVodProxyManager>();
}

// Starts the server ahead of need; a failure is logged and left for the next ensureProxy() to
// retry.
void LocalVodProxyManager::warmUpProxy() {
  ensureProxy().then(nullptr, nullptr, [](const FutureError& e) {
    logW(QStringLiteral("LocalVodProxyManager: warm-up failed: ") + textOf(e), kTag);
  });
}

// Three cases: a live server answers with its port at once, a start under way is shared, and
// otherwise a new one begins. Sharing keeps two callers from opening two servers.
toolkit::Future<int> LocalVodProxyManager::ensureProxy() {
  if (proxy_ && !proxy_->isDisposed()) return toolkit::Future<int>::ready(proxy_->port());
  if (starting_) return *starting_;
  toolkit::Future<int> started = start();
  // A start that failed at once is over: the next call tries again.
  if (!started.isReady()) starting_ = started;
  return started;
}

// Runs the start as a chain of callbacks: paths, stores, server, passcode, management API, probe.
// The steps send their failures to one handler, and only the last step sets proxy_, so the other
// methods see either no server or a ready one.
toolkit::Future<int> LocalVodProxyManager::start() {
  auto clock = std::make_shared<QElapsedTimer>();
  clock->start();
  Globals& g = globals(context_);
  const PreferenceLookup prefs = lookupOf(g);
  const QString base = cacheBasePathFromPrefs(prefs);
  const QString contentPath = nativeContentDbPathFromPrefs(prefs).value_or(QString());
  const QString epgPath = nativeEpgDbPathFromBase(base).value_or(QString());
  const QString settingsPath = nativeSettingsDbPathFromSupportDir(applicationSupportDir()).value_or(QString());
  toolkit::Promise<int> promise;
  auto alive = alive_;
  const uint64_t generation = generation_;
  // alive is tested first: generation_ is a member and may be read only while the manager exists.
  // The generation differs once dispose() has run, even if a new start has begun since.
  auto current = [this, alive, generation] { return *alive && generation_ == generation; };
  // The made proxy, destroyed by any failure after it, so no port stays open.
  auto made = std::make_shared<std::shared_ptr<zenthra::VodProxy>>();
  auto fail = [this, current, promise, clock, made](const QString& why) {
    if (*made) {
      (*made)->dispose();
      made->reset();
    }
    // After a dispose() starting_ may belong to a newer start, which a stale failure must not
    // clear.
    if (current()) starting_.reset();
    logI(QStringLiteral("LocalVodProxyManager: startProxy done=") + elapsedText(*clock), kTag);
    logE(QStringLiteral("LocalVodProxyManager: failed to start the local server: ") + why, kTag);
    // Comes last so that a waiter calling ensureProxy() again from its handler finds the failed
    // start cleared and gets a fresh one.
    promise.fail(why.toStdString());
  };
  // Failing here completes the future before start() returns, so ensureProxy() does not keep it.
  // The EPG and settings paths are not tested here; a store missing later fails the start with its
  // own message.
  if (base.isEmpty() || contentPath.isEmpty()) {
    fail(QStringLiteral("Cache base path not set"));
    return promise.future();
  }
  const QString cacheDir = vodProxyCacheDirFromBase(base).value_or(QString());
  logI(QStringLiteral("LocalVodProxyManager: startProxy cacheRoot=") + elapsedText(*clock), kTag);
  logI(QStringLiteral("LocalVodProxyManager: startProxy dbPath=") + elapsedText(*clock), kTag);

  // Each step first checks that the start still counts (window open, no dispose since).
  auto register_ = [this, current, fail, promise, clock, made, contentPath]() {
    if (!current()) return fail(QStringLiteral("the local server was disposed while starting"));
    NativeContentStore& content = NativeContentStore::instance(context_);
    NativeEpgStore& epg = NativeEpgStore::instance(context_);
    NativeSettingsStore& settings = NativeSettingsStore::instance(context_);
    std::shared_ptr<zenthra::VodProxy> proxy = *made;
    // Raised errors, the missing engine's included, go to fail so that the server made earlier is
    // disposed.
    try {
      auto engine = zenthra::NativeSyncEngine::open(content.store, epg.store, settings.store, contentPath);
      if (!engine) throw std::runtime_error("[NativeVodProxy] Failed to open sync engine");
      proxy->registerManagementApi(*content.store, *epg.store, settings.store.get(), *engine);
    } catch (const std::exception& e) {
      return fail(QString::fromUtf8(e.what()));
    }
    const int port = proxy->port();
    // options_.probe, when set, takes the place of the built-in check.
    toolkit::Future<Done> probe =
        options_.probe ? options_.probe(port) : assertManagementApiReady(context_.rest(), port);
    probe.then(
        nullptr,
        [this, current, fail, promise, clock, made, port](const Done&) {
          if (!current()) return fail(QStringLiteral("the local server was disposed while starting"));
          logI(QStringLiteral("[NativeVodProxy] Management API registered (settingsOpen=true)"),
               QStringLiteral("NATIVE_PROXY"));
          // From here ensureProxy() answers from proxy_. Emptying made hands ownership to the
          // member, so closures that still hold made do not keep the server alive.
          proxy_ = *made;
          made->reset();
          starting_.reset();
          NativeEventListener::instance(context_).initialize(port);
          // Attachments are told before the promise completes, so a caller waiting for the port
          // finds them started.
          for (const Attachment& attachment : attachments_)
            if (attachment.started) attachment.started(port, proxy_);
          logI(QStringLiteral("LocalVodProxyManager: Proxy ready on http://127.0.0.1:%1").arg(port), kTag);
          logI(QStringLiteral("LocalVodProxyManager: startProxy done=") + elapsedText(*clock), kTag);
          promise.complete(port);
        },
        [fail](const FutureError& e) { fail(textOf(e)); });
  };

  // The combined answer is ignored: each store is tested below by itself so that the log names the
  // one that is missing.
  openAll(context_, contentPath, epgPath, settingsPath)
      .then(nullptr, [this, current, fail, clock, made, cacheDir, contentPath, register_](const bool&) {
        if (!current()) return fail(QStringLiteral("the local server was disposed while starting"));
        NativeContentStore& content = NativeContentStore::instance(context_);
        NativeEpgStore& epg = NativeEpgStore::instance(context_);
        NativeSettingsStore& settings = NativeSettingsStore::instance(context_);
        if (!content.store) return fail(QStringLiteral("[NativeVodProxy] Failed to open content store"));
        if (!epg.store) return fail(QStringLiteral("[NativeVodProxy] Failed to open EPG store"));
        // The passcode check of the web console reads it: no settings, no start.
        if (!settings.store) return fail(QStringLiteral("[NativeVodProxy] Failed to open settings store"));
        ensurePrivateFolder(cacheDir);
        Globals& g = globals(context_);
        // No preference is the "Small" profile.
        const QString bufferSize = g.prefs ? g.prefs->getString(QStringLiteral("buffer_size")).value_or("Small")
                                           : QStringLiteral("Small");
        QJsonObject config = zenthra::VodProxy::configuration(cacheDir, contentPath, bufferSize, g.userAgent());
        // The port the user set for the web console is tried first.
        config.insert(QStringLiteral("preferred_port"), static_cast<qint64>(g.appConfigService().webServerPort()));
        logI(QStringLiteral("LocalVodProxyManager: Using standard cache limits for desktop/tablet"), kTag);
        logI(QStringLiteral("LocalVodProxyManager: startProxy config=") + elapsedText(*clock), kTag);
        const QString passcode = g.webServerPassword();
        std::shared_ptr<zenthra::SettingsStore> settingsStore = settings.store;
        zenthra::VodProxy::create(cacheDir, config)
            .then(
                nullptr,
                [current, fail, clock, made, passcode, settingsStore, register_](
                    const std::shared_ptr<zenthra::VodProxy>& created) {
                  *made = created;
                  logI(QStringLiteral("LocalVodProxyManager: startProxy nativeStart=") + elapsedText(*clock), kTag);
                  // made already holds the server at this point, so failing here disposes it
                  // rather than leaving its port open.
                  if (!current()) return fail(QStringLiteral("the local server was disposed while starting"));
                  // The passcode goes into the store before the management API that checks against
                  // it is registered.
                  copyPasscode(settingsStore, passcode)
                      .then(nullptr, [register_](const Done&) { register_(); },
                            [fail](const FutureError& e) {
                              fail(QStringLiteral("[NativeVodProxy] Failed to store the web console passcode: ") +
                                   textOf(e));
                            });
                },
                [fail](const FutureError& e) { fail(textOf(e)); });
      });
  return promise.future();
}

// proxy_ is tested again in the callback because dispose() may have run in the meantime. An error
// raised by the server is logged and still counts as done.
toolkit::Future<Done> LocalVodProxyManager::setIptvLoggingEnabled() {
  auto alive = alive_;
  return ensureProxy().map([this, alive](const int&) {
    if (!*alive || !proxy_) return Done{};
    try {
      proxy_->setIptvLoggingEnabled(true);
    } catch (const std::exception& e) {
      logI(QStringLiteral("[NativeVodProxy] setIptvLoggingEnabled failed: ") + QString::fromUtf8(e.what()), kTag);
    }
    return Done{};
  });
}

// Stops the server but leaves the manager usable: a later ensureProxy() starts a new one. A start
// in progress fails at its next check and disposes the server it made itself. Attachments hear of
// the stop before the server goes, and stay registered for the next start.
toolkit::Future<Done> LocalVodProxyManager::dispose() {
  ++generation_;
  starting_.reset();
  // The descriptors hold addresses on the port that is about to close.
  media_.clear();
  for (const Attachment& attachment : attachments_)
    if (attachment.stopped) attachment.stopped();
  // Its server is gone with the proxy: listening on would only fail every 2 s.
  if (context_.hasService<NativeEventListener>()) NativeEventListener::instance(context_).dispose();
  // Moving out empties proxy_ at once, so calls made while the server is still stopping do not use
  // it.
  if (proxy_) return disposeOffGui(std::move(proxy_));
  return toolkit::Future<Done>::ready({});
}

// ---- stream preparation ----

toolkit::Future<std::optional<LocalProxyMediaDescriptor>> LocalVodProxyManager::prepareForPlayback(
    const std::optional<MediaHeaders>& headers, MediaType mediaType, const QString& originUrl,
    int64_t initialSeekMs) {
  using Result = std::optional<LocalProxyMediaDescriptor>;
  // A media already typed as hls skips the probe. inferMediaTypeFromUrl() gives that type to DASH
  // manifests too, which registerForPlayback() sorts out.
  if (mediaType == MediaType::hls) return registerForPlayback(headers, mediaType, originUrl, initialSeekMs);
  // Nothing in the address says HLS; the answer still may.
  toolkit::Promise<Result> result;
  auto alive = alive_;
  probeHlsAnswer(originUrl, headers)
      .then(nullptr, [this, alive, result, headers, originUrl, initialSeekMs](const bool& hls) {
        if (!*alive) return result.complete(std::nullopt);
        if (hls) logI(QStringLiteral("LocalVodProxyManager: the answer is an HLS playlist: ") + originUrl, kTag);
        // The type found by the probe also goes into the media id, so the same address gets an id
        // beginning "vod1_hls_" or "vod1_mp4_" depending on the answer. registerForPlayback()
        // reports failure as none, so no error branch is needed.
        registerForPlayback(headers, hls ? MediaType::hls : MediaType::mp4, originUrl, initialSeekMs)
            .then(nullptr, [result](const Result& registered) { result.complete(registered); });
      });
  return result.future();
}

// Ensures the server, registers the media with it in a pool job and records the descriptor for
// later lookups by id. A failure on the way is logged and becomes none, so the future does not
// fail.
toolkit::Future<std::optional<LocalProxyMediaDescriptor>> LocalVodProxyManager::registerForPlayback(
    const std::optional<MediaHeaders>& headers, MediaType mediaType, const QString& originUrl,
    int64_t initialSeekMs) {
  using Result = std::optional<LocalProxyMediaDescriptor>;
  toolkit::Promise<Result> result;
  const std::optional<MediaHeaders> copied = headers;
  auto failed = [result](const QString& error) {
    logE(QStringLiteral("LocalVodProxyManager: Failed to prepare media: ") + error, kTag);
    result.complete(std::nullopt);
  };
  auto alive = alive_;
  ensureProxy().then(
      nullptr,
      [this, alive, result, failed, copied, mediaType, originUrl, initialSeekMs](const int& port) {
        if (!*alive || !proxy_) return failed(QStringLiteral("the local server is gone"));
        const QString mediaId = stableMediaId(copied, mediaType, originUrl);
        // No header map and an empty one give the same media id but reach the proxy differently:
        // as none and as an empty object.
        std::optional<QJsonObject> headersJson;
        if (copied) {
          headersJson.emplace();
          for (auto it = copied->cbegin(); it != copied->cend(); ++it) headersJson->insert(it.key(), it.value());
        }
        // The job's own reference keeps the server object in being if the manager lets go of it
        // meanwhile.
        std::shared_ptr<zenthra::VodProxy> proxy = proxy_;
        const int32_t seekMs = clampedMs(initialSeekMs);
        // An HLS playlist goes to the HLS context, which sends the player back
        // to the proxy for every variant and segment; as a plain file its
        // relative segment addresses would be answered with the playlist.
        const bool hls = mediaType == MediaType::hls && !isDashAddress(originUrl);
        // A DASH address keeps the type hls in its id and descriptor yet is prepared as a plain
        // media. The start position is passed on that plain path alone.
        zenthra::runOffGui([proxy, mediaId, originUrl, headersJson, seekMs, hls] {
          const QJsonValue local = (hls ? proxy->prepareHlsMedia(headersJson, mediaId, originUrl)
                                        : proxy->prepareMedia(headersJson, mediaId, originUrl, seekMs))
                                       .value("local_url");
          // A missing key reads as undefined and is refused here as well; the error branch below
          // turns that into none.
          if (!local.isString()) throw std::runtime_error("the proxy's answer holds no local_url text");
          return local.toString();
        }).then(
            nullptr,
            [this, alive, result, copied, mediaType, originUrl, mediaId, port](const QString& localUrl) {
              LocalProxyMediaDescriptor descriptor{mediaId, localUrl, originUrl, mediaType,
                                                   QStringLiteral("127.0.0.1"), port, copied};
              // The record needs the manager, the answer does not: a window closed meanwhile still
              // lets the result complete.
              if (*alive) media_[mediaId] = descriptor;
              result.complete(descriptor);
            },
            [failed](const FutureError& e) { failed(textOf(e)); });
      },
      [failed](const FutureError& e) { failed(textOf(e)); });
  return result.future();
}

// Builds the address itself once the port and the provider id are known: kind "movie", provider 7
// and stream "42.mp4" give the path "/movie/7/42.mp4" on the proxy's port. A provider without a
// positive id gives none.
toolkit::Future<std::optional<QString>> LocalVodProxyManager::prepareVodStream(const QString& providerName,
                                                                                const QString& streamId,
                                                                                const QString& kind) {
  using Result = std::optional<QString>;
  toolkit::Promise<Result> result;
  auto failed = [result](const QString& error) {
    logE(QStringLiteral("LocalVodProxyManager: Failed to prepare VOD stream: ") + error, kTag);
    result.complete(std::nullopt);
  };
  auto alive = alive_;
  ensureProxy().then(
      nullptr,
      [this, alive, result, failed, providerName, streamId, kind](const int& port) {
        if (!*alive) return failed(QStringLiteral("the window closed"));
        resolveProviderId(providerName).then(nullptr, [result, providerName, streamId, kind, port](const int64_t& id) {
          if (id <= 0) {
            logE(QStringLiteral("LocalVodProxyManager: Provider not found in DB: ") + providerName, kTag);
            return result.complete(std::nullopt);
          }
          result.complete(QStringLiteral("http://127.0.0.1:") + QString::number(port) + QLatin1Char('/') + kind +
                          QLatin1Char('/') + QString::number(id) + QLatin1Char('/') + streamId);
        });
      },
      [failed](const FutureError& e) { failed(textOf(e)); });
  return result.future();
}

// Looks up the provider, then picks the way to open the session. An address already on this proxy
// is returned unchanged; a known provider is started from its record, with the given address as
// fallback; an unknown one with an address gets a derived id; an unknown one without an address
// gives none.
toolkit::Future<std::optional<QString>> LocalVodProxyManager::prepareLiveStream(int64_t channelId,
                                                                                 const QString& providerName,
                                                                                 const QString& originalUrl) {
  using Result = std::optional<QString>;
  toolkit::Promise<Result> result;
  auto clock = std::make_shared<QElapsedTimer>();
  clock->start();
  auto failed = [result](const QString& error) {
    logE(QStringLiteral("LocalVodProxyManager: Failed to prepare live stream: ") + error, kTag);
    result.complete(std::nullopt);
  };
  // The core answers none when it cannot start the session; a raised error is
  // the binding's. A provider the store knows: the core starts the channel
  // from its own record (the address of its current sync), and the built URL
  // serves only where the store keeps none (a panel's channels).
  auto startOffGui = [result, clock](std::shared_ptr<zenthra::VodProxy> proxy, int64_t providerId, int64_t channel,
                                     QString url, bool storeKnows) {
    zenthra::runOffGui([proxy, providerId, channel, url, storeKnows]() -> std::pair<std::optional<QString>, bool> {
      // With storeKnows and an address, iptvStart() comes first and an empty or absent answer
      // falls through to iptvStartUrl(). Without an address its answer is returned whatever it is,
      // as there is nothing to fall back on.
      if (storeKnows || url.isEmpty()) {
        auto local = proxy->iptvStart(providerId, channel);
        if ((local && !local->isEmpty()) || url.isEmpty()) return {local, false};
      }
      // The second value only tells the log which of the two calls gave the answer.
      return {proxy->iptvStartUrl(providerId, channel, url), true};
    }).then(
        nullptr,
        [result, clock](const std::pair<std::optional<QString>, bool>& started) {
          logI(QStringLiteral("LocalVodProxyManager: prepareLiveStream ") + startName(started.second) +
               QStringLiteral("=") + elapsedText(*clock));
          result.complete(started.first);
        },
        [result, url](const FutureError& e) {
          logI(QStringLiteral("[NativeVodProxy] ") + startName(!url.isEmpty()) + QStringLiteral(" failed: ") + textOf(e),
               kTag);
          result.complete(std::nullopt);
        });
  };
  auto alive = alive_;
  ensureProxy().then(
      nullptr,
      [this, alive, result, failed, clock, startOffGui, channelId, providerName, originalUrl](const int& port) {
        logI(QStringLiteral("LocalVodProxyManager: prepareLiveStream ensureProxy=") + elapsedText(*clock));
        if (!*alive) return failed(QStringLiteral("the window closed"));
        resolveProviderId(providerName)
            .then(nullptr, [this, alive, result, failed, clock, startOffGui, channelId, providerName, originalUrl,
                            port](const int64_t& found) {
              logI(QStringLiteral("LocalVodProxyManager: prepareLiveStream providerLookup=") + elapsedText(*clock) +
                   QStringLiteral(" (providerId=%1)").arg(found));
              if (!*alive || !proxy_) return failed(QStringLiteral("the local server is gone"));
              if (!originalUrl.isEmpty()) {
                // Starting a session for such an address would make the proxy fetch from itself.
                if (isLocalProxyUrl(originalUrl, port)) {
                  logI(QStringLiteral("LocalVodProxyManager: URL is already a proxy URL, returning as is: ") +
                       originalUrl);
                  return result.complete(originalUrl);
                }
                // Seeks derive the same id through sessionProviderId(), so the two must change
                // together.
                const int64_t id = found < 1 ? unknownProviderId(providerName) : found;
                logI(QStringLiteral("LocalVodProxyManager: Using iptvStartUrl for provider=%1 (id=%2), channel=%3")
                         .arg(providerName)
                         .arg(id)
                         .arg(channelId));
                // found, not id, says whether the store knows the provider: the derived id is
                // positive too.
                return startOffGui(proxy_, id, channelId, originalUrl, found >= 1);
              }
              if (found < 1) {
                logE(QStringLiteral("LocalVodProxyManager: Provider not found in DB: ") + providerName, kTag);
                return result.complete(std::nullopt);
              }
              startOffGui(proxy_, found, channelId, QString(), true);
            });
      },
      [failed](const FutureError& e) { failed(textOf(e)); });
  return result.future();
}

// Gives the id under which prepareLiveStream() opens a session from an address: the catalogue's,
// or else the one hashed from the name. A seek with another id would not name that session.
toolkit::Future<int64_t> LocalVodProxyManager::sessionProviderId(const QString& providerName) {
  return resolveProviderId(providerName).map([providerName](const int64_t& id) {
    return id < 1 ? unknownProviderId(providerName) : id;
  });
}

// Does not start a server, since without one there is no session to seek. The future completes
// even when the seek fails; the failure is only logged.
toolkit::Future<Done> LocalVodProxyManager::seekLiveStream(int64_t channelId, const QString& providerName,
                                                           const QString& position) {
  if (!proxy_) return toolkit::Future<Done>::ready({});
  toolkit::Promise<Done> done;
  auto alive = alive_;
  sessionProviderId(providerName).then(nullptr, [this, alive, done, channelId, providerName, position](const int64_t& id) {
    // The lookup is asynchronous, so the server seen above may be gone by now.
    if (!*alive || !proxy_) return done.complete({});
    logI(QStringLiteral("LocalVodProxyManager: Seeking live stream for provider=%1 (id=%2), channel=%3 to %4")
             .arg(providerName)
             .arg(id)
             .arg(channelId)
             .arg(position));
    std::shared_ptr<zenthra::VodProxy> proxy = proxy_;
    zenthra::runOffGui([proxy, id, channelId, position] { proxy->iptvSeek(id, channelId, position); })
        .then(nullptr, [done](const Done&) { done.complete({}); },
              [done](const FutureError& e) {
                logI(QStringLiteral("[NativeVodProxy] iptvSeek failed: ") + textOf(e), kTag);
                done.complete({});
              });
  });
  return done.future();
}

// Takes the same course as seekLiveStream(), with a numeric timestamp passed on unchanged.
toolkit::Future<Done> LocalVodProxyManager::seekLiveStreamTs(int64_t channelId, const QString& providerName,
                                                             int64_t timestamp) {
  if (!proxy_) return toolkit::Future<Done>::ready({});
  toolkit::Promise<Done> done;
  auto alive = alive_;
  sessionProviderId(providerName)
      .then(nullptr, [this, alive, done, channelId, providerName, timestamp](const int64_t& id) {
        if (!*alive || !proxy_) return done.complete({});
        logI(QStringLiteral(
                 "LocalVodProxyManager: Seeking live stream (TS) for provider=%1 (id=%2), channel=%3 to timestamp=%4")
                 .arg(providerName)
                 .arg(id)
                 .arg(channelId)
                 .arg(timestamp));
        std::shared_ptr<zenthra::VodProxy> proxy = proxy_;
        zenthra::runOffGui([proxy, id, channelId, timestamp] { proxy->iptvSeekTs(id, channelId, timestamp); })
            .then(nullptr, [done](const Done&) { done.complete({}); },
                  [done](const FutureError& e) {
                    logI(QStringLiteral("[NativeVodProxy] iptvSeekTs failed: ") + textOf(e), kTag);
                    done.complete({});
                  });
      });
  return done.future();
}

// Passes a resume position to the proxy ahead of playback; a position of 0 or less needs no
// priming. The future completes whether or not the priming works.
toolkit::Future<Done> LocalVodProxyManager::primeInitialSeek(const QString& mediaId, int64_t positionMs) {
  if (positionMs <= 0 || !proxy_) return toolkit::Future<Done>::ready({});
  // Byte ranges mean nothing to an HLS media: its context fetches the
  // segments ahead of the player by itself.
  if (auto it = media_.find(mediaId); it != media_.end() && it->second.localUrl.contains(QLatin1String("/hls/")))
    return toolkit::Future<Done>::ready({});
  // An id with no record in media_ passes the test above and is primed too.
  toolkit::Promise<Done> done;
  auto report = [done](const QString& error) {
    logI(QStringLiteral("LocalVodProxyManager: primeInitialSeek failed: ") + error, kTag);
    done.complete({});
  };
  // primeForResume() is called directly, so it can raise before there is a future; both ways of
  // failing end in report.
  try {
    proxy_->primeForResume(mediaId, clampedMs(positionMs))
        .then(nullptr, [done](const Done&) { done.complete({}); }, [report](const FutureError& e) { report(textOf(e)); });
  } catch (const std::exception& e) {
    report(QString::fromUtf8(e.what()));
  }
  return done.future();
}

// No server gives none, and so does a media without a report. A malformed report raises inside the
// job and fails the future, so a caller must handle an error as well as none.
toolkit::Future<std::optional<LocalProxyCacheSnapshot>> LocalVodProxyManager::cacheSnapshotFor(
    const QString& mediaId) {
  using Result = std::optional<LocalProxyCacheSnapshot>;
  if (!proxy_) return toolkit::Future<Result>::ready(std::nullopt);
  std::shared_ptr<zenthra::VodProxy> proxy = proxy_;
  return zenthra::runOffGui([proxy, mediaId]() -> Result {
    std::optional<QJsonObject> report = proxy->getCacheReport(mediaId);
    if (!report) return std::nullopt;
    return LocalProxyCacheSnapshot::fromReport(*report);
  });
}

// Forgets the media here without a call to the proxy. The shared current id is cleared only if it
// still names this media, so a late release leaves its successor's id alone.
void LocalVodProxyManager::releaseMedia(const QString& mediaId) {
  media_.erase(mediaId);
  Globals& g = globals(context_);
  if (g.currentLocalProxyMediaId() == mediaId) g.setCurrentLocalProxyMediaId(std::nullopt);
}

std::optional<LocalProxyMediaDescriptor> LocalVodProxyManager::registeredMedia(const QString& mediaId) const {
  auto found = media_.find(mediaId);
  if (found == media_.end()) return std::nullopt;
  return found->second;
}

// Asks providerIdLookup_ first when it is set, and the worker when that is absent, fails or has no
// positive id. Every path completes with a positive id or -1, so callers need no error branch.
toolkit::Future<int64_t> LocalVodProxyManager::resolveProviderId(const QString& providerName) {
  toolkit::Promise<int64_t> result;
  auto alive = alive_;
  auto askWorker = [this, alive, result, providerName] {
    // -1 also answers for a closed window, whose context_ must not be used.
    if (!*alive) return result.complete(-1);
    NativeWorker::instance(context_)
        .execute(NativeWorkerAction::contentGetProviderId, {{QStringLiteral("providerName"), providerName}})
        .then(
            nullptr,
            [result](const QVariant& answer) {
              // An answer that does not convert to a number, and a number below 1, both become -1.
              bool isNumber = false;
              const qlonglong id = answer.toLongLong(&isNumber);
              result.complete(isNumber && id > 0 ? id : -1);
            },
            [result, providerName](const FutureError& e) {
              logW(QStringLiteral("LocalVodProxyManager: NativeWorker provider lookup failed for ") + providerName +
                       QStringLiteral(": ") + textOf(e),
                   kTag);
              result.complete(-1);
            });
  };
  if (!providerIdLookup_) {
    askWorker();
    return result.future();
  }
  providerIdLookup_(providerName)
      .then(
          nullptr,
          [result, askWorker](const int64_t& id) {
            if (id > 0) return result.complete(id);
            askWorker();
          },
          [askWorker](const FutureError&) { askWorker(); });
  return result.future();
}

}  // namespace app
