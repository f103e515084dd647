#pragma once
// The Plex source of the search drawer: which linked servers are searched
// (those with sections enabled for display, each on one chosen connection),
// one search over them within the limit, the order of the Plex rows, and
// the row texts and image address.
//
// Items are told apart by server and rating key: rating keys are per
// server, so the same key on two servers names two items. The token goes
// into an image address only when that address points at one of the item's
// server connections; a thumb on any other host never sees it.
//
// GUI thread; the source must outlive the futures it answers.
#include <optional>

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include "future/future.h"
#include "search/plex_search_source.h"
#include "search/search_filters.h"

namespace app {

class SearchTextMatcher;

struct PlexSearchSetup {
  QList<SearchPlexServer> servers;               // each reduced to its chosen connection
  std::optional<QString> token;
  QHash<QString, QString> serverNames;           // server id -> display name
  QHash<QString, QStringList> sections;          // server id -> enabled section ids
};

// The saved connection when the server has it, else the automatic choice.
std::optional<SearchPlexConnection> choosePlexConnection(const SearchPlexServer& server,
                                                         const std::optional<QString>& savedUri);
// None when nothing qualifies (no entries, no enabled sections, no server
// with a connection); failures of the source give none as well.
toolkit::Future<std::optional<PlexSearchSetup>> preparePlexSearch(PlexSearchSource& source);

QStringList allowedSectionIdsForServer(const PlexSearchSetup& setup, const SearchFilters& filters,
                                       const QString& serverId);

// Appends Plex rows to `target` (its pointee must outlive the future) and
// answers whether the search stopped at the limit.
toolkit::Future<bool> searchPlex(PlexSearchSource& source, const PlexSearchSetup& setup, const SearchFilters& filters,
                                 const QString& query, SearchRows* target, int limit, SearchTextMatcher& matcher);

void sortPlexResults(SearchRows& rows);
int plexTypePriority(const QString& type);
std::optional<QString> buildPlexImageUrl(const SearchPlexItem& item, const std::optional<QString>& token);
QString buildPlexSubtitle(const SearchPlexItem& item);
QString humanizePlexType(const QString& type);

}  // namespace app
