#pragma once
// `Zenthra`: the typed facade of the core library for the UI side.
//
// The binding is process-wide: every window and every worker thread shares
// one loaded library and one table (the core serialises its own work and
// keeps its last error per thread). `initialize` runs under a lock, so two
// threads never load at once; a failed attempt is retried by the next guarded
// call. All calls are synchronous and may block: the network calls (Xtream
// probe, Plex) must be made off the GUI thread, through `runOffGui`
// (zenthra/off_gui.h), which also reads the last error on that same thread.
#include <cstdint>
#include <optional>

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include "src/vyk_api/zenthra_bindings.h"
#include "zenthra/vyk_log_level.h"

namespace zenthra {

class Zenthra {
 public:
  Zenthra() = delete;

  // The library file that `initialize` opens, by bare name.
  static constexpr const char* kLibraryName = "libzenthra.so";

  // Loads the library, checks version and canary and starts the core;
  // raises on failure. Safe to call again.
  static void initialize();
  // Returns when the core is usable; raises StateError
  // "Zenthra not initialized. Call Zenthra.initialize() first." otherwise.
  static void ensureInitialized();
  static bool isInitialized();
  // The table, after `ensureInitialized`.
  static const ZenthraBindings& bindings();

  static void logMessage(VykLogLevel level, const QString& context, const QString& message);
  // This thread's last error of the core, "Unknown error" when none.
  static QString lastError();
  // The proxy's last error of this thread, absent when none.
  static std::optional<QString> vodLastError();

  static QString version();
  static bool hasEncryptionKey();
  static bool hasSqlcipher();
  static void clearEncryptionKey();
  static bool migrateDatabase(const QString& path);

  // Raises ZenthraException "M3U parse failed: <last error>" on a null answer.
  static QJsonObject parseM3U(const QString& playlist);
  static QString normalizeUrl(const QString& url);  // "" on failure
  static bool matchesAllWords(const QString& text, const QString& query);
  static std::optional<QJsonObject> getNextEpisode(const QString& seriesInfoJson, int32_t season, int32_t episode);
  static QStringList homerunDiscover(int32_t timeoutMs);  // empty on failure

  static QString xstreamGetProviderBasics(const QString& server, const QString& user, const QString& password);
  static QString xstreamBuildStreamUrl(const QString& server, const QString& user, const QString& password,
                                       int64_t streamId, const QString& kind, const QString& extension);

  // The CA bundle file the core trusts besides the system's; "" drops it.
  static void httpSetCaBundle(const QString& path);

  // Plex: absent when the core answers null; wrong JSON kind raises TypeError.
  static std::optional<QJsonObject> plexAuthBeginPinFlow(const QString& clientId, const QString& product,
                                                         const QString& version, const QString& device);
  static std::optional<QJsonObject> plexAuthPollToken(const QString& clientId, const QString& pinId);
  static std::optional<QJsonArray> plexAuthListHomeUsers(const QString& clientId, const QString& token);
  static std::optional<QJsonArray> plexDiscoveryListResources(const QString& clientId, const QString& token);
  static std::optional<QJsonObject> plexDiscoveryFindFastestConnection(const QJsonArray& connections,
                                                                       const QString& token);
  static std::optional<QJsonArray> plexLibraryListSections(const QString& server, const QString& token);
  static std::optional<QJsonObject> plexLibraryListItems(const QString& server, const QString& token,
                                                         const QJsonObject& query);
  static std::optional<QJsonArray> plexLibrarySearch(const QString& server, const QString& token,
                                                     const QString& query, int32_t limit);
  static std::optional<QJsonArray> plexLibrarySearchHubs(const QString& server, const QString& token,
                                                         const QString& query, int32_t limit);
  static std::optional<QJsonObject> plexLibraryFetchDetails(const QString& server, const QString& token,
                                                            const QString& ratingKey);
  static std::optional<QJsonObject> plexLibraryFetchChildren(const QString& server, const QString& token,
                                                             const QString& ratingKey);
  static std::optional<QJsonObject> plexLivetvListDvrs(const QString& server, const QString& token);
  static std::optional<QJsonObject> plexLivetvListChannels(const QString& server, const QString& token,
                                                           const QString& dvrId);
  static std::optional<QJsonObject> plexLivetvGetChannelGuide(const QString& server, const QString& token,
                                                              const QString& dvrId, const QString& channelGridKey,
                                                              const QString& date);
  static std::optional<QJsonObject> plexLivetvTune(const QString& server, const QString& token, const QString& dvrId,
                                                   const QString& channel);
  static std::optional<QJsonObject> plexPlaybackPlan(const QString& server, const QString& token,
                                                     const QString& ratingKey, const QJsonObject& options);
  static int32_t plexUserstateUpdateTimeline(const QString& server, const QString& token, const QString& ratingKey,
                                             const QString& state, int64_t timeMs, int64_t durationMs);
  // Always sends watched = true.
  static int32_t plexUserstateSetWatched(const QString& server, const QString& token, const QString& ratingKey);
};

}  // namespace zenthra
