#pragma once
// The right drawer's Plex port over the Plex package: the process's
// registry of linked servers (its changes reach the drawer's notifier) and
// a signed-in PlexService per flow, disposed by the flow. A window service;
// GUI thread only.
#include "drawer/plex_port.h"

namespace toolkit {
class WindowContext;
}

namespace app {

class PlexDrawerAdapter final : public PlexPort {
 public:
  explicit PlexDrawerAdapter(toolkit::WindowContext& context);
  std::vector<DrawerPlexEntry> entries() override;
  toolkit::Future<toolkit::Done> ensureInitialized() override;
  toolkit::Future<toolkit::Done> updateEnabledSections(const QString& serverId,
                                                       const std::vector<std::pair<QString, QString>>& sections,
                                                       const std::optional<QJsonObject>& serverJson) override;
  toolkit::Future<toolkit::Done> removeServer(const QString& serverId) override;
  toolkit::Future<std::shared_ptr<PlexSession>> bootstrap() override;

 private:
  toolkit::WindowContext& context_;
  QObject listenerOwner_;
};

}  // namespace app
