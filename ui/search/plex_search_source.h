#pragma once
// What the search drawer needs of the Plex integration, as the smallest
// port: the linked servers with their sections enabled for display, the
// account's servers, the saved connection choice, the token and the two
// searches of one server. The Plex service package plugs its real one in;
// without a source the drawer has no "Plex" filter.
//
// The records are the drawer's own reduced forms of the Plex records.
// All calls on the GUI thread; futures complete on the GUI loop.
#include <cstdint>
#include <optional>

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "future/future.h"

namespace app {

struct SearchPlexConnection {
  QString protocol;
  QString address;
  int port = 0;
  QString uri;
  bool local = false;
  bool relay = false;
  bool isSecure() const { return protocol == "https" || QUrl(uri).scheme() == "https"; }
};

struct SearchPlexServer {
  QString name;
  QString clientIdentifier;
  QList<SearchPlexConnection> connections;
  // Secure before plain, direct before relayed, local before remote.
  std::optional<QString> bestUri() const;
};

struct SearchPlexItem {
  QString ratingKey;
  QString key;
  QString title;
  QString type = "unknown";  // movie, show, season, episode, album, track, artist, photo, collection, unknown
  SearchPlexServer server;
  std::optional<QString> summary, parentTitle, grandparentTitle;
  std::optional<QString> librarySectionId;
  std::optional<int> year;
  std::optional<int64_t> duration;
  std::optional<QString> thumb, art;
  std::optional<QDateTime> addedAt, originallyAvailableAt;
  std::optional<int64_t> viewOffset;  // ms
  std::optional<int64_t> searchScore;
  bool hasResume() const { return viewOffset && *viewOffset / 1000 > 10; }
};

struct SearchPlexPage {
  QList<SearchPlexItem> items;
  int totalSize = 0;
  int size = 0;
};

// A linked server: its id, name and the keys of its sections enabled for display.
struct SearchPlexEntry {
  QString serverId;
  QString displayName = "Plex Server";
  QStringList enabledSections;
};

class PlexSearchSource {
 public:
  virtual ~PlexSearchSource() = default;
  virtual toolkit::Future<QList<SearchPlexEntry>> entries() = 0;
  virtual toolkit::Future<QList<SearchPlexServer>> fetchServers() = 0;
  virtual std::optional<QString> savedConnectionUri(const QString& serverId) = 0;
  virtual toolkit::Future<std::optional<QString>> token() = 0;
  virtual toolkit::Future<SearchPlexPage> searchHubs(const SearchPlexServer& server, const QString& query,
                                                     int limit) = 0;
  virtual toolkit::Future<SearchPlexPage> search(const SearchPlexServer& server, const QString& query,
                                                 int limit) = 0;
  virtual void dispose() {}
};

}  // namespace app
