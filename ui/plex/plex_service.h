#pragma once
// The one entry through which the Plex screens reach Plex: the client
// identity, the repository over the core, the Plex preference keys and the
// choice of a server's connection.
//
// Each screen makes its own service (`bootstrap`) and disposes it; services
// share state only through the preferences and the process's token store.
// Every caller gets one identity: "Orvel for Linux", the program's version,
// the host name as device and a client identifier made once per process.
// Calls complete on the GUI loop; the core's calls run off it. A disposed
// service runs no connection tests. GUI-thread only.
#include <memory>
#include <optional>

#include <QList>
#include <QString>

#include "clock/clock.h"
#include "plex/plex_connection_prober.h"
#include "plex_repository.h"
#include "utils/preferences.h"

namespace app {

class PlexProviderRegistry;

// What every Plex screen of a window works with. The process's defaults
// unless a window's holder names others.
struct PlexEnvironment {
  std::shared_ptr<Preferences> preferences;
  std::shared_ptr<plex::PlexTokenStore> tokenStore;
  PlexProviderRegistry* registry = nullptr;
  // Makes the prober of each service; null: HTTP over the service's clock.
  std::function<std::shared_ptr<PlexConnectionProber>(toolkit::Clock&)> makeProber;
  toolkit::Clock* clock = nullptr;  // null: the window's clock

  static PlexEnvironment processDefaults();
};

// A window service (WindowContext::service) that a harness may fill.
struct PlexEnvironmentHolder {
  std::optional<PlexEnvironment> environment;
};

struct PlexServiceOptions {
  QString productName = QStringLiteral("Orvel");
  QString appVersion = QStringLiteral("1.0.0");
  QString deviceName;  // empty: platform + " Device"
  QString platformName = QStringLiteral("windows");

  // The identity every caller of this program uses.
  static PlexServiceOptions standard();
};

struct PlexPlaybackContext {
  plex::PlexServer server;
  QString ratingKey;
  int64_t durationMs = 0;
  int64_t positionMs = 0;
};

class PlexService {
 public:
  static plex::Future<std::shared_ptr<PlexService>> bootstrap(const PlexEnvironment& environment,
                                                              toolkit::Clock& clock,
                                                              const PlexServiceOptions& options = {});
  static QString humanizePlatform(const QString& platform);
  ~PlexService();

  plex::PlexRepository& repository() { return *repository_; }
  plex::PlexTokenStore& tokenStore() { return *tokenStore_; }
  const plex::PlexHeadersBuilder& headers() const { return headers_; }

  plex::Future<std::optional<QString>> readToken() { return tokenStore_->read(); }
  plex::Future<QList<plex::PlexHomeUser>> listHomeUsers() { return repository_->fetchHomeUsers(); }
  plex::Future<plex::Done> applyHomeUser(const plex::PlexHomeUser& user);
  std::optional<QString> getSelectedHomeUserName() const;

  std::optional<QString> getSavedConnectionUri(const QString& serverId) const;
  plex::Future<plex::Done> saveServerConnection(const QString& serverId, const QString& uri);
  plex::Future<std::optional<plex::PlexConnection>> findFastestConnection(
      const QList<plex::PlexConnection>& connections);
  // The choice among timed results (the pass of `findFastestConnection`).
  struct Timed {
    plex::PlexConnection connection;
    int64_t responseTimeMs;
  };
  static std::optional<Timed> chooseConnection(QList<Timed> results);

  plex::Future<QList<plex::PlexDvr>> listDvrs(const plex::PlexServer& server) {
    return repository_->listLiveTvDvrs(server);
  }
  plex::Future<plex::Done> scheduleRecording(const plex::PlexServer& server, const plex::PlexProgram& program) {
    return repository_->scheduleLiveTvRecording(server, program);
  }
  // The programmes of the UTC day of `nowUtc` on `channel` (by its grid key,
  // else key, else identifier; none of them: an empty list).
  plex::Future<QList<plex::PlexProgram>> loadChannelGuide(const plex::PlexChannel& channel, const QDateTime& nowUtc,
                                                          const std::optional<QString>& dvrId,
                                                          const plex::PlexServer& server);

  // The whole context reads back at once; the future completes when it is
  // on disk.
  plex::Future<plex::Done> saveLastPlaybackContext(const plex::PlexServer& server, const QString& ratingKey,
                                                   int64_t durationMs, int64_t positionMs);
  std::optional<PlexPlaybackContext> loadLastPlaybackContext() const;
  plex::Future<plex::Done> saveLastServerId(const std::optional<QString>& serverId);
  std::optional<QString> getLastServerId() const;
  plex::Future<plex::Done> saveLastSectionId();
  std::optional<QString> getLastSectionId() const;

  void dispose();

 private:
  PlexService() = default;

  plex::PlexHeadersBuilder headers_;
  std::shared_ptr<plex::PlexTokenStore> tokenStore_;
  std::unique_ptr<plex::PlexRepository> repository_;
  std::shared_ptr<PlexConnectionProber> prober_;
  std::shared_ptr<Preferences> preferences_;
  bool disposed_ = false;
};

}  // namespace app
