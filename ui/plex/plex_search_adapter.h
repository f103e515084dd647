#pragma once
// The search drawer's Plex source over the Plex package: the process's
// registry, a PlexService bootstrapped on first use (and disposed with
// `dispose`, when the search drawer closes), the token store and the two
// searches. A window service; GUI thread only.
#include <memory>

#include "models/plex_server.h"
#include "search/plex_search_source.h"

namespace toolkit {
class WindowContext;
}

namespace app {

class PlexService;

// The Plex record of a search row's server (its chosen connection).
plex::PlexServer plexServerOfSearch(const SearchPlexServer& server);

class PlexSearchAdapter final : public PlexSearchSource {
 public:
  explicit PlexSearchAdapter(toolkit::WindowContext& context);
  ~PlexSearchAdapter() override;

  toolkit::Future<QList<SearchPlexEntry>> entries() override;
  toolkit::Future<QList<SearchPlexServer>> fetchServers() override;
  std::optional<QString> savedConnectionUri(const QString& serverId) override;
  toolkit::Future<std::optional<QString>> token() override;
  toolkit::Future<SearchPlexPage> searchHubs(const SearchPlexServer& server, const QString& query, int limit) override;
  toolkit::Future<SearchPlexPage> search(const SearchPlexServer& server, const QString& query, int limit) override;
  void dispose() override;

  // The session the searches run on (bootstrapped on first use).
  toolkit::Future<std::shared_ptr<PlexService>> session();

 private:
  toolkit::WindowContext& context_;
  std::shared_ptr<PlexService> service_;
};

}  // namespace app
