/*
 * Provides the Plex service: it keeps the client identity, home user, chosen addresses and
 * playback context in the preferences, and picks the quickest usable connection to a server.
 * `bootstrap` wires one instance from a PlexEnvironment, filling the request headers before it
 * creates the repository that uses them. Reads from the preferences return at once, while writes
 * return futures. Connection tests go to the native core first when a token exists and fall back
 * to the service's own prober. After `dispose`, connection searches find nothing.
 */
#include "plex/plex_service.h"

#include <algorithm>
#include <map>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSysInfo>
#include <QUuid>

#include "plex/plex_debug.h"
#include "plex/plex_provider_registry.h"
#include "utils/plex_address.h"
#include "utils/plex_json.h"
#include "zenthra/off_gui.h"
#include "zenthra/zenthra.h"

namespace app {

using plex::Done;
using plex::Future;
using plex::PlexConnection;

namespace {

constexpr const char* kClientIdentifierKey = "plex.client.identifier";
constexpr const char* kHomeUserNameKey = "plex.home.user.name";
constexpr const char* kSelectedServerKey = "plex.selected.server";
constexpr const char* kSelectedSectionKey = "plex.selected.section";
// Read and removed through the callbacks that `processDefaults` gives the token store; nothing
// here writes it.
constexpr const char* kLegacyTokenKey = "plex.auth.token";

// One key per server, so each keeps its own address: id abc is stored under plex.connection.abc.
QString connectionKey(const QString& serverId) { return QStringLiteral("plex.connection.") + serverId; }

// Turns a write's bool result into a Future<Done>, passing the key along with it.
Future<Done> written(Future<bool> write, const char* key) { return requireWritten(write, QLatin1String(key)); }

// Made once per process (per preferences file): every service, window and
// caller identifies itself with the same id.
QString ensureClientIdentifier(Preferences& preferences) {
  // Keyed by file path, so two preference files keep separate ids. The map has no lock, so calls
  // must come from one thread.
  static std::map<QString, QString> made;
  auto found = made.find(preferences.path());
  if (found != made.end()) return found->second;
  // A missing id and an empty one are treated alike: a new one is made and stored.
  QString id = preferences.getString(QLatin1String(kClientIdentifierKey)).value_or(QString());
  if (id.isEmpty()) {
    id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    preferences.setString(QLatin1String(kClientIdentifierKey), id);
  }
  // Remembered whether or not the write above has finished, so later calls in this process get the
  // same id in any case.
  made[preferences.path()] = id;
  return id;
}

}  // namespace

PlexEnvironment PlexEnvironment::processDefaults() {
  PlexEnvironment env;
  env.preferences = Preferences::open(Preferences::defaultPath());
  // The callbacks go into a shared token store that may outlive this environment, so they hold the
  // preferences weakly and cope with their absence.
  std::weak_ptr<Preferences> prefs = env.preferences;
  plex::LegacyTokenPreference legacy;
  legacy.read = [prefs]() -> std::optional<QString> {
    auto p = prefs.lock();
    return p ? p->getString(QLatin1String(kLegacyTokenKey)) : std::nullopt;
  };
  legacy.remove = [prefs]() {
    auto p = prefs.lock();
    // Nothing to remove counts as success, so the store does not see an absent token as a failed
    // removal.
    if (!p || !p->containsKey(QLatin1String(kLegacyTokenKey))) return plex::Future<bool>::ready(true);
    return p->remove(QLatin1String(kLegacyTokenKey));
  };
  env.tokenStore = plex::SecurePlexTokenStore::shared(std::move(legacy));
  env.registry = &PlexProviderRegistry::instance();
  return env;
}

// The version and host name come from the system and fall back to fixed texts when empty, so no
// field is left blank.
PlexServiceOptions PlexServiceOptions::standard() {
  PlexServiceOptions options;
  options.productName = QStringLiteral("Orvel");
  const QString version = QCoreApplication::applicationVersion();
  options.appVersion = version.isEmpty() ? QStringLiteral("1.0.0") : version;
  const QString host = QSysInfo::machineHostName();
  options.deviceName = host.isEmpty() ? QStringLiteral("linux") : host;
  options.platformName = QStringLiteral("linux");
  return options;
}

// Matches known names without regard to case. An unknown name only gets its first letter raised
// and keeps the rest: freeBSD becomes FreeBSD.
QString PlexService::humanizePlatform(const QString& platform) {
  const QString lower = platform.toLower();
  if (lower.isEmpty()) return QStringLiteral("Unknown");
  if (lower == QLatin1String("macos") || lower == QLatin1String("mac")) return QStringLiteral("Mac");
  if (lower == QLatin1String("ios")) return QStringLiteral("iPhone");
  if (lower == QLatin1String("tvos")) return QStringLiteral("Apple TV");
  if (lower == QLatin1String("android")) return QStringLiteral("Android");
  if (lower == QLatin1String("windows")) return QStringLiteral("Windows");
  if (lower == QLatin1String("linux")) return QStringLiteral("Linux");
  return platform.left(1).toUpper() + platform.mid(1);
}

// Does its work before returning, so the future is already complete. Exceptions become a failed
// future, which lets callers handle a bad setup in the same callback as other errors.
Future<std::shared_ptr<PlexService>> PlexService::bootstrap(const PlexEnvironment& environment, toolkit::Clock& clock,
                                                            const PlexServiceOptions& options) {
  try {
    std::shared_ptr<PlexService> service(new PlexService());
    service->preferences_ = environment.preferences;
    service->tokenStore_ = environment.tokenStore;
    const QString platform = humanizePlatform(options.platformName);
    service->headers_.product = options.productName + QStringLiteral(" for ") + platform;
    service->headers_.appVersion = options.appVersion;
    service->headers_.deviceName =
        options.deviceName.isEmpty() ? platform + QStringLiteral(" Device") : options.deviceName;
    // Must come before the repository is created, because the factory is given these headers.
    service->headers_.clientIdentifier = ensureClientIdentifier(*environment.preferences);
    service->repository_ = plex::PlexProviderFactory{service->headers_, service->tokenStore_}.createRepository();
    // The environment can supply its own prober; otherwise connections are tested over HTTP.
    service->prober_ = environment.makeProber ? environment.makeProber(clock)
                                              : std::make_shared<HttpConnectionProber>(clock);
    return Future<std::shared_ptr<PlexService>>::ready(service);
  } catch (const std::exception& error) {
    return plex::failedWith<std::shared_ptr<PlexService>>(QString::fromUtf8(error.what()));
  }
}

PlexService::~PlexService() { dispose(); }

// Can be called repeatedly: the first call closes the prober and later ones return early. The
// destructor relies on this after an explicit dispose.
void PlexService::dispose() {
  if (disposed_) return;
  disposed_ = true;
  if (prober_) prober_->close();
}

// Writes the token first and the name after it, so the stored name does not run ahead of the
// token. An empty token or title leaves the stored value as it is. The continuation holds its own
// pointer to the preferences, so it does not need the service to stay alive.
Future<Done> PlexService::applyHomeUser(const plex::PlexHomeUser& user) {
  Future<Done> token = user.authToken.isEmpty() ? Future<Done>::ready({}) : tokenStore_->write(user.authToken);
  auto prefs = preferences_;
  const QString title = user.title;
  return plex::chain(token, [prefs, title](const Done&) {
    if (title.isEmpty()) return Future<Done>::ready({});
    return written(prefs->setString(QLatin1String(kHomeUserNameKey), title), kHomeUserNameKey);
  });
}

std::optional<QString> PlexService::getSelectedHomeUserName() const {
  return preferences_->getString(QLatin1String(kHomeUserNameKey));
}

std::optional<QString> PlexService::getSavedConnectionUri(const QString& serverId) const {
  return preferences_->getString(connectionKey(serverId));
}

Future<Done> PlexService::saveServerConnection(const QString& serverId, const QString& uri) {
  const QString key = connectionKey(serverId);
  // An empty address clears the saved one, so `getSavedConnectionUri` finds no value afterwards.
  if (uri.isEmpty()) return requireWritten(preferences_->remove(key), key);
  return requireWritten(preferences_->setString(key, uri), key);
}

// Prefers a local address, then a remote one, if it is at most 199 ms slower than the fastest;
// failing both, it takes the relay. With remote at 60 ms and local at 250 ms the gap is 190, so
// local wins. With local at 260 ms the gap is 200, so remote wins with a gap of 0.
std::optional<PlexService::Timed> PlexService::chooseConnection(QList<Timed> results) {
  if (results.isEmpty()) return std::nullopt;
  // Sorting first means that the first result to fill a slot below is the quickest one offered to
  // it. Equal times keep their incoming order.
  std::stable_sort(results.begin(), results.end(),
                   [](const Timed& a, const Timed& b) { return a.responseTimeMs < b.responseTimeMs; });
  const Timed fastest = results.first();
  std::optional<Timed> local, relay, remote;
  for (const Timed& r : results) {
    if (!local && plex::isLocalUri(r.connection.uri)) {
      local = r;
    } else if (!relay && r.connection.uriText().toLower().contains(QLatin1String(".plex.direct"))) {
      relay = r;
    } else if (!remote) {
      remote = r;
    }
  }
  // An empty slot is never close, so the dereferences below are reached only when there is a
  // value.
  auto close = [&](const std::optional<Timed>& c) {
    return c && c->responseTimeMs - fastest.responseTimeMs <= 199;
  };
  const char* label = "FASTEST";
  Timed chosen = fastest;
  if (close(local)) {
    chosen = *local, label = "LOCAL";
  } else if (close(remote)) {
    chosen = *remote, label = "REMOTE";
  } else if (relay) {
    chosen = *relay, label = "RELAY";
  }
  plexDebug(QStringLiteral("[PlexService] Selected %1 connection: %2 (%3ms)")
                .arg(QLatin1String(label), chosen.connection.uriText())
                .arg(chosen.responseTimeMs));
  return chosen;
}

// Completes with no connection when the list is empty, the service is disposed or no test
// succeeds.
Future<std::optional<PlexConnection>> PlexService::findFastestConnection(const QList<PlexConnection>& connections) {
  using Result = std::optional<PlexConnection>;
  if (connections.isEmpty() || disposed_) return Future<Result>::ready(std::nullopt);
  // The callbacks capture the prober and not the service, so they stay valid if the service is
  // destroyed during the tests.
  auto prober = prober_;
  // The service's own tests: all at once, the successful ones compared.
  auto ownTests = [prober, connections](const std::optional<QString>& token) {
    plex::Promise<Result> promise;
    auto results = std::make_shared<QList<Timed>>();
    // Counts the tests still running, and the last one to end completes the promise. The list must
    // not be empty, or no callback would ever do so; the check at the top ensures that.
    auto pending = std::make_shared<int>(connections.size());
    for (const PlexConnection& connection : connections) {
      prober->probe(connection, token).then(
          nullptr,
          [promise, results, pending, connection](const std::optional<int64_t>& ms) {
            // A test can end without a time, which means no usable connection: it lowers the count
            // but adds no result.
            if (ms) results->append({connection, *ms});
            if (--*pending == 0) {
              const auto chosen = chooseConnection(*results);
              promise.complete(chosen ? Result(chosen->connection) : std::nullopt);
            }
          },
          [promise, results, pending](const plex::FutureError&) {
            // A failed test must be counted too, or one unreachable address would keep the promise
            // open.
            if (--*pending == 0) {
              const auto chosen = chooseConnection(*results);
              promise.complete(chosen ? Result(chosen->connection) : std::nullopt);
            }
          });
    }
    return promise.future();
  };
  return plex::chain(tokenStore_->read(), [connections, ownTests](const std::optional<QString>& token) {
    // The native search is called with a token, so without one the service's own tests run
    // directly.
    if (!token || token->isEmpty()) return ownTests(token);
    QJsonArray list;
    for (const PlexConnection& c : connections) list.append(c.toJson());
    // The native call runs away from the GUI thread so that it cannot hold up the window. The list
    // and token are copied into the task.
    Future<std::optional<QString>> core = zenthra::runOffGui([list, token = *token]() -> std::optional<QString> {
      const auto answer = zenthra::Zenthra::plexDiscoveryFindFastestConnection(list, token);
      if (!answer) return std::nullopt;
      return plex::json::textOrAbsent(*answer, {"uri"});
    });
    plex::Promise<Result> promise;
    core.then(
        nullptr,
        [promise, connections, ownTests, token](const std::optional<QString>& uri) {
          if (!uri) {
            ownTests(token).then(nullptr, [promise](const Result& r) { promise.complete(r); });
            return;
          }
          // The core answers with an address only, so it is matched back to the caller's entry. If
          // none has exactly that text, the first connection is used, which exists because the
          // list is not empty.
          for (const PlexConnection& c : connections) {
            if (c.uriText() == *uri) return promise.complete(c);
          }
          promise.complete(connections.first());
        },
        [promise, ownTests, token](const plex::FutureError& error) {
          // An error in the core is treated like a missing answer: it is logged and the own tests
          // decide.
          plexDebug(QStringLiteral("[PlexService] Native connection test failed: ") + plex::errorText(error));
          ownTests(token).then(nullptr, [promise](const Result& r) { promise.complete(r); });
        });
    return promise.future();
  });
}

Future<Done> PlexService::saveLastPlaybackContext(const plex::PlexServer& server, const QString& ratingKey,
                                                  int64_t durationMs, int64_t positionMs) {
  // Stored as compact JSON text, which `loadLastPlaybackContext` parses back.
  const QString serverText = QString::fromUtf8(QJsonDocument(server.toJson()).toJson(QJsonDocument::Compact));
  // All four change together: "Play Now" or the end's advance reads the
  // context at any moment, and a server set apart from its rating key reads
  // as no context at all, or as the previous episode's on this server.
  preferences_->setString(QStringLiteral("plex.playback.server"), serverText);
  preferences_->setString(QStringLiteral("plex.playback.rating"), ratingKey);
  preferences_->setInt(QStringLiteral("plex.playback.duration"), durationMs);
  // The last change's save holds the other three as well.
  return written(preferences_->setInt(QStringLiteral("plex.playback.position"), positionMs), "plex.playback.position");
}

std::optional<PlexPlaybackContext> PlexService::loadLastPlaybackContext() const {
  const auto serverText = preferences_->getString(QStringLiteral("plex.playback.server"));
  const auto rating = preferences_->getString(QStringLiteral("plex.playback.rating"));
  // The server and rating key are both required, while a missing duration or position counts as 0
  // further down.
  if (!serverText || serverText->isEmpty() || !rating || rating->isEmpty()) return std::nullopt;
  try {
    const QJsonDocument doc = QJsonDocument::fromJson(serverText->toUtf8());
    // Thrown so that text which is not an object takes the same path as a record that cannot be
    // read: it is logged and reported as no context.
    if (!doc.isObject()) throw plex::PlexFormatError(QStringLiteral("the stored server is not a JSON object"));
    PlexPlaybackContext context;
    context.server = plex::PlexServer::fromJson(doc.object());
    context.ratingKey = *rating;
    context.durationMs = preferences_->getInt(QStringLiteral("plex.playback.duration")).value_or(0);
    context.positionMs = preferences_->getInt(QStringLiteral("plex.playback.position")).value_or(0);
    return context;
  } catch (const std::exception& error) {
    plexDebug(QStringLiteral("Failed to load Plex playback context: ") + QString::fromUtf8(error.what()));
    return std::nullopt;
  }
}

Future<Done> PlexService::saveLastServerId(const std::optional<QString>& serverId) {
  // No id and an empty id both clear the stored choice.
  if (!serverId || serverId->isEmpty()) return written(preferences_->remove(QLatin1String(kSelectedServerKey)), kSelectedServerKey);
  return written(preferences_->setString(QLatin1String(kSelectedServerKey), *serverId), kSelectedServerKey);
}

std::optional<QString> PlexService::getLastServerId() const {
  return preferences_->getString(QLatin1String(kSelectedServerKey));
}

// Takes no id and only removes the stored section, so `getLastSectionId` finds none afterwards.
Future<Done> PlexService::saveLastSectionId() {
  return written(preferences_->remove(QLatin1String(kSelectedSectionKey)), kSelectedSectionKey);
}

std::optional<QString> PlexService::getLastSectionId() const {
  return preferences_->getString(QLatin1String(kSelectedSectionKey));
}

Future<QList<plex::PlexProgram>> PlexService::loadChannelGuide(const plex::PlexChannel& channel, const QDateTime& nowUtc,
                                                               const std::optional<QString>& dvrId,
                                                               const plex::PlexServer& server) {
  // Takes the grid key, else the key, else the channel identifier. Only an absent value moves on
  // to the next: a grid key that is present but empty is kept, and the guide is then empty without
  // a request.
  const QString key = channel.gridKey.value_or(channel.key.value_or(channel.channelIdentifier));
  if (key.isEmpty()) {
    plexDebug(QStringLiteral("[PlexService] loadChannelGuide: missing guide key for ") + channel.title +
              QStringLiteral(" (") + channel.channelIdentifier + QStringLiteral(")"));
    return Future<QList<plex::PlexProgram>>::ready({});
  }
  // The day is taken in UTC: 22:00 at UTC-5 is 03:00 on the next day, so the next day's guide is
  // requested.
  return repository_->loadLiveTvChannelGuide(server, key, nowUtc.toUTC().date(), dvrId);
}

}  // namespace app

