#pragma once
// What the browse drawer needs of the Plex integration: the registry of
// linked servers with their enabled library sections, a service made per
// opening that lists the account's servers and remembers the connection the
// setup screen chose, and the two pages it opens. The Plex client package
// and its setup screen provide the real ones; until they are wired, the
// registry is empty and opening fails with the service's error.
//
// GUI thread only. The registry is a window service and outlives the
// screens; a service lives as long as the page it was handed to.
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <QList>
#include <QString>
#include <QWidget>

#include "future/future.h"
#include "notify/change_notifier.h"

namespace app::browse {

struct PlexConnection {
  QString uri;
  QString protocol;
  bool local = false;
  bool relay = false;
  bool secure() const { return protocol == "https" || uri.startsWith("https:", Qt::CaseInsensitive); }
};

struct PlexServer {
  QString name;
  QString clientIdentifier;
  QList<PlexConnection> connections;
  PlexServer copyWith(QList<PlexConnection> only) const {
    PlexServer copy = *this;
    copy.connections = std::move(only);
    return copy;
  }
};

struct PlexRegistryEntry {
  QString serverId;
  QString displayName;
  // Section key -> "title|type", in the setup screen's order.
  std::vector<std::pair<QString, QString>> enabledSections;
};

class PlexRegistryPort : public toolkit::ChangeNotifier {
 public:
  virtual toolkit::Future<toolkit::Done> ensureInitialized() = 0;
  virtual std::vector<PlexRegistryEntry> entries() const = 0;
  std::optional<PlexRegistryEntry> entryFor(const QString& serverId) const {
    for (const auto& entry : entries())
      if (entry.serverId == serverId) return entry;
    return std::nullopt;
  }
};

class PlexServicePort {
 public:
  virtual ~PlexServicePort() = default;
  virtual toolkit::Future<QList<PlexServer>> fetchServers() = 0;
  virtual std::optional<QString> getSavedConnectionUri(const QString& serverId) const = 0;
};

struct PlexPageRequest {
  QString sectionTitle;
  QString viewKey;
  QString sectionKey;
  QString displayName;
  PlexServer server;  // reduced to the chosen connection
  std::shared_ptr<PlexServicePort> service;
};

struct PlexPorts {
  PlexRegistryPort* registry = nullptr;
  // `PlexService::bootstrap` with the product, version, device and platform names.
  std::function<toolkit::Future<std::shared_ptr<PlexServicePort>>(const QString& product, const QString& version,
                                                                  const QString& device, const QString& platform)>
      bootstrap;
  std::function<QWidget*(const PlexPageRequest&)> gridPage;    // null: a named placeholder
  std::function<QWidget*(const PlexPageRequest&)> liveTvPage;  // null: a named placeholder
};

}  // namespace app::browse
