#pragma once
// The linked Plex servers that the rest of the UI shows as providers.
//
// One registry per process (`instance`): windows share the preferences, so
// they share the registry too. Its listeners belong to windows' objects: a
// listener added with an owner is dropped when that owner is destroyed, so
// no call reaches a closed window. It persists itself as one JSON array
// under "plex.providers" and tells listeners after every change it saved.
//
// Loading is forgiving: an element that cannot be read is skipped (not the
// whole list), and when the stored text cannot be read at all, or any
// element was skipped, the text is copied under "plex.providers.unreadable"
// before anything overwrites it, so a later save never loses it silently.
// The server JSON it stores never holds an access token.
//
// Changing operations await the load, change the map at once, await the
// save and then notify; an operation that changes nothing neither saves nor
// notifies; a failed save fails the operation (the change stays in memory,
// listeners are not called). GUI-thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include "models/plex_server.h"
#include "plex/ordered_text_map.h"
#include "utils/plex_future.h"
#include "utils/preferences.h"

namespace app {

inline constexpr const char* kPlexProvidersKey = "plex.providers";
inline constexpr const char* kPlexProvidersBackupKey = "plex.providers.unreadable";
inline constexpr const char* kPlexLiveTvSectionKey = "__plex_live_tv__";
inline constexpr const char* kPlexLiveTvSectionValue = "Live TV|livetv";

struct PlexProviderEntry {
  QString serverId;
  QString displayName = QStringLiteral("Plex Server");
  bool hasMovies = true;
  bool hasShows = true;
  std::optional<int64_t> lastSeenMillis;
  OrderedTextMap enabledSections;  // section key -> "<title>|<type>", insertion order
  std::optional<QJsonObject> serverJson;

  // Throws plex::PlexFormatError for a member of the wrong JSON type. The
  // text forms keep the order of "enabledSections" (QJsonObject sorts it).
  static PlexProviderEntry fromJson(const QJsonObject& json);
  static PlexProviderEntry fromJsonText(const QByteArray& objectText);
  QJsonObject toJson() const;
  // Members in the order serverId, displayName, hasMovies, hasShows,
  // lastSeen, enabledSections, serverJson; no "accessToken" in serverJson.
  QByteArray toJsonText() const;
};

class PlexProviderRegistry {
 public:
  using ListenerId = uint64_t;

  // The process's registry over the process's preferences.
  static PlexProviderRegistry& instance();
  explicit PlexProviderRegistry(std::shared_ptr<Preferences> preferences);

  plex::Future<plex::Done> ensureInitialized();
  bool isInitialized() const { return loaded_; }

  // Sorted by display name, case ignored.
  std::vector<PlexProviderEntry> entries() const;
  std::optional<PlexProviderEntry> entryForDisplayName(const QString& name) const;
  std::optional<PlexProviderEntry> entryForServerId(const QString& serverId) const;

  plex::Future<plex::Done> syncWithServers(const QList<plex::PlexServer>& servers);
  // `serverJson` absent keeps the stored one; an unknown id changes nothing.
  plex::Future<plex::Done> updateEnabledSections(const QString& serverId, const OrderedTextMap& sections,
                                                 std::optional<QJsonObject> serverJson = std::nullopt);
  plex::Future<plex::Done> updateSectionHints(const QString& serverId, bool hasMovies, bool hasShows);
  plex::Future<plex::Done> removeServer(const QString& serverId);
  plex::Future<plex::Done> clear();

  // Called in registration order after every saved change; dropped with
  // `owner` when one is given.
  ListenerId addListener(std::function<void()> callback, const QObject* owner = nullptr);
  void removeListener(ListenerId id);

 private:
  void load();
  plex::Future<plex::Done> change(std::function<bool()> edit);
  QString buildDisplayName(const QString& name, const QString& serverId) const;
  void notifyListeners();

  struct Listener {
    ListenerId id;
    bool owned;
    QPointer<const QObject> owner;
    std::function<void()> callback;
  };

  std::shared_ptr<Preferences> preferences_;
  std::vector<PlexProviderEntry> order_;  // insertion order; serverId unique
  std::vector<Listener> listeners_;
  ListenerId nextListener_ = 1;
  bool loaded_ = false;
};

}  // namespace app
