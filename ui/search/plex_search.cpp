/*
 * Builds the Plex part of the search list in two stages. preparePlexSearch collects sections, one
 * connection per server and the token into a setup, and searchPlex asks the servers in that setup
 * one after another. Their pages gather in a shared PlexRun that drops duplicates, and finish
 * turns the collected items into rows once the last server is done or the limit is reached.
 * Sorting, image addresses and subtitles work on data already fetched and send no request.
 */
#include "search/plex_search.h"

#include <algorithm>
#include <memory>

#include <QUrl>
#include <QUrlQuery>

#include "search/search_utils.h"
#include "utils/logger.h"

namespace app {

using toolkit::Future;
using toolkit::FutureError;
using toolkit::Promise;

// Security outweighs the other two traits, so a secure relay beats a plain local address, unlike
// in choosePlexConnection. Equal connections keep their listed order because the sort is stable.
// An empty list gives none.
std::optional<QString> SearchPlexServer::bestUri() const {
  if (connections.isEmpty()) return std::nullopt;
  QList<SearchPlexConnection> sorted = connections;
  std::stable_sort(sorted.begin(), sorted.end(), [](const SearchPlexConnection& a, const SearchPlexConnection& b) {
    if (a.isSecure() != b.isSecure()) return a.isSecure();
    if (a.relay != b.relay) return !a.relay;
    return a.local && !b.local;
  });
  return sorted.first().uri;
}

std::optional<SearchPlexConnection> choosePlexConnection(const SearchPlexServer& server,
                                                         const std::optional<QString>& savedUri) {
  const auto& list = server.connections;
  if (savedUri && !savedUri->isEmpty()) {
    for (const auto& c : list) {
      if (c.uri == *savedUri) return c;
    }
  }
  using Test = std::function<bool(const SearchPlexConnection&)>;
  // Here nearness outweighs security. Given a plain local, a secure remote and a secure relay
  // connection, the first test matches nothing and the second picks the plain local one. The tests
  // must stay the outer loop: with the loops swapped, the first listed connection would win
  // whatever its kind.
  const Test order[] = {
      [](const SearchPlexConnection& c) { return c.local && c.isSecure(); },
      [](const SearchPlexConnection& c) { return c.local; },
      [](const SearchPlexConnection& c) { return !c.local && !c.relay && c.isSecure(); },
      [](const SearchPlexConnection& c) { return !c.local && !c.relay; },
      [](const SearchPlexConnection& c) { return c.relay && c.isSecure(); },
      [](const SearchPlexConnection& c) { return c.relay; },
  };
  for (const Test& test : order) {
    for (const auto& c : list) {
      if (test(c)) return c;
    }
  }
  if (!list.isEmpty()) return list.first();
  return std::nullopt;
}

// Runs entries, fetchServers and token in sequence, each started from the callback of the one
// before, so an early end spares the later calls. The lambdas hold the promise and the shared
// setup by value, which keeps both usable after this function returns. A missing token is not a
// failure: the setup still completes without one.
Future<std::optional<PlexSearchSetup>> preparePlexSearch(PlexSearchSource& source) {
  using Result = std::optional<PlexSearchSetup>;
  Promise<Result> promise;
  auto setup = std::make_shared<PlexSearchSetup>();
  PlexSearchSource* src = &source;
  const auto fail = [promise](const FutureError& error) {
    logE("[Plex Search] Initialization failed: " + QString::fromStdString(error.message));
    promise.complete(std::nullopt);
  };
  source.entries().then(
      nullptr,
      [=](const QList<SearchPlexEntry>& entries) {
        if (entries.isEmpty()) {
          logI("[Plex Search] No linked Plex providers found; skipping Plex filter");
          promise.complete(std::nullopt);
          return;
        }
        for (const auto& entry : entries) {
          // Entries without sections stay out of the map, whose keys decide below which servers
          // are kept. If a server id occurs twice, the last entry with sections wins.
          if (entry.enabledSections.isEmpty()) continue;
          setup->sections.insert(entry.serverId, entry.enabledSections);
          setup->serverNames.insert(entry.serverId, entry.displayName);
        }
        if (setup->sections.isEmpty()) {
          logI("[Plex Search] No Plex sections enabled for display; skipping integration");
          promise.complete(std::nullopt);
          return;
        }
        src->fetchServers().then(
            nullptr,
            [=](const QList<SearchPlexServer>& servers) {
              for (const auto& server : servers) {
                if (!setup->sections.contains(server.clientIdentifier)) continue;
                const auto chosen = choosePlexConnection(server, src->savedConnectionUri(server.clientIdentifier));
                if (!chosen) {
                  logI("[Plex Search] No usable connections for server " + server.name + ", skipping");
                  continue;
                }
                SearchPlexServer kept = server;
                // With the list cut to the chosen connection, bestUri later returns that same
                // address for this server, saved choice included.
                kept.connections = {*chosen};
                setup->servers.append(kept);
              }
              if (setup->servers.isEmpty()) {
                logI("[Plex Search] No Plex servers qualified for search (missing enabled sections); skipping "
                     "integration");
                promise.complete(std::nullopt);
                return;
              }
              src->token().then(
                  nullptr,
                  [=](const std::optional<QString>& token) {
                    setup->token = token;
                    promise.complete(*setup);
                  },
                  fail);
            },
            fail);
      },
      fail);
  return promise.future();
}

QStringList allowedSectionIdsForServer(const PlexSearchSetup& setup, const SearchFilters& filters,
                                       const QString& serverId) {
  // An empty list stands for a filter that is off as well as for an unknown server id;
  // searchServer then skips the server without a request.
  if (!filters.plexAvailable || !filters.plex) return {};
  return setup.sections.value(serverId);
}

namespace {

// State of one search, kept alive by the shared pointer that pending callbacks copy. Setup and
// filters are copies, so later changes to the originals have no effect. Source, target and matcher
// are borrowed and must outlive the search.
struct PlexRun {
  PlexSearchSource* source;
  PlexSearchSetup setup;
  SearchFilters filters;
  QString query;
  SearchRows* target;
  int limit;
  SearchTextMatcher* matcher;
  QStringList order{};                     // keys in insertion order
  QHash<QString, SearchPlexItem> items{};  // by server id + ":" + rating key
  bool limited = false;
  Promise<bool> done{};
};

void addPage(PlexRun& run, const SearchPlexServer& server, const QStringList& allowed, const SearchPlexPage& page) {
  for (const SearchPlexItem& item : page.items) {
    // The limit spans all servers. With a limit of 50 and 48 items held, a page of 5 new items
    // from allowed sections adds 2, and the third sets limited.
    if (run.items.size() >= run.limit) {
      run.limited = true;
      break;
    }
    if (!item.librarySectionId || !allowed.contains(*item.librarySectionId)) continue;
    // Items without a rating key are told apart by their key instead of collapsing into one entry.
    // The first copy of an item wins.
    const QString id = item.ratingKey.isEmpty() ? item.key : item.ratingKey;
    const QString key = server.clientIdentifier + ':' + id;
    if (run.items.contains(key)) continue;
    SearchPlexItem kept = item;
    if (kept.server.clientIdentifier.isEmpty()) kept.server = server;
    run.items.insert(key, kept);
    run.order.append(key);
  }
  // A partial page counts as limited even below the item limit: a size of 20 with a totalSize of
  // 35 is enough.
  if (page.size < page.totalSize) run.limited = true;
}

// Tests the words after collection, so there can be fewer rows than collected items. The words may
// be spread over title, summary and both parent titles, as these are joined into one text. A query
// that yields no words skips the test.
void finish(const std::shared_ptr<PlexRun>& run) {
  const QString normalisedQuery = SearchUtils::normalizePlexText(run->query);
  const QStringList words = SearchUtils::splitSearchQuery(run->matcher->memoizer(), normalisedQuery);
  int added = 0;
  for (const QString& key : run->order) {
    // Rows already in the target count too: with a limit of 100 and 90 rows present, at most 10
    // are added.
    if (run->target->size() >= run->limit) {
      run->limited = true;
      break;
    }
    const SearchPlexItem& item = run->items[key];
    const QString name = run->setup.serverNames.value(item.server.clientIdentifier, item.server.name);
    const QString title = SearchUtils::normalizePlexText(item.title);
    if (!words.isEmpty()) {
      const QString text = QStringList{title, SearchUtils::normalizePlexText(item.summary.value_or(QString())),
                                       SearchUtils::normalizePlexText(item.parentTitle.value_or(QString())),
                                       SearchUtils::normalizePlexText(item.grandparentTitle.value_or(QString()))}
                               .join(' ');
      if (!run->matcher->matchesAllWords(text, words)) continue;
    }
    XChannelSearch row;
    row.type = "Plex";
    row.providerName = name;
    row.plexItem = item;
    row.plexToken = run->setup.token;
    row.isExactMatch = !title.isEmpty() && title == normalisedQuery;
    row.matchScore = SearchUtils::normalizedLevenshtein(title, normalisedQuery);
    row.searchScore = item.searchScore;
    row.plexDate = item.addedAt ? item.addedAt : item.originallyAvailableAt;
    run->target->append(row);
    ++added;
  }
  logI(QStringLiteral("[Search] Plex search complete: %1 results").arg(added));
  run->done.complete(run->limited);
}

// Handles one server and moves to the next index from whichever path ends it: skipped, page
// received or both searches failed. Each path must lead on exactly once, or the caller's future
// would stay open or be completed twice. A failing server costs its own results, not those of the
// others.
void searchServer(const std::shared_ptr<PlexRun>& run, int index) {
  if (index >= run->setup.servers.size()) {
    finish(run);
    return;
  }
  if (run->items.size() >= run->limit) {
    run->limited = true;
    finish(run);
    return;
  }
  const SearchPlexServer server = run->setup.servers[index];
  const QStringList allowed = allowedSectionIdsForServer(run->setup, run->filters, server.clientIdentifier);
  if (allowed.isEmpty()) {
    logI("[Plex Search] Skipping server " + server.name + " - no sections match current filters");
    searchServer(run, index + 1);
    return;
  }
  const auto failed = [run, index, server](const FutureError& error) {
    logE("[Plex Search] Failed to search server " + server.name + " with query '" + run->query +
         "': " + QString::fromStdString(error.message));
    searchServer(run, index + 1);
  };
  const auto onPage = [run, index, server, allowed](const SearchPlexPage& page) {
    addPage(*run, server, allowed, page);
    searchServer(run, index + 1);
  };
  // The legacy search runs after an error of the hubs search, not after an empty answer. Both hand
  // their page to onPage, so the same section, duplicate and limit checks apply.
  run->source->searchHubs(server, run->query, run->limit)
      .then(
          nullptr,
          [run, server, onPage](const SearchPlexPage& page) {
            logI(QStringLiteral("[Plex Search] Hubs search returned %1 items for %2").arg(page.items.size()).arg(server.name));
            onPage(page);
          },
          [run, server, onPage, failed](const FutureError& error) {
            logW("[Plex Search] Hubs search failed on " + server.name + ", falling back to legacy search: " +
                 QString::fromStdString(error.message));
            run->source->search(server, run->query, run->limit).then(nullptr, onPage, failed);
          });
}

QString lowerTitle(const XChannelSearch& row) { return row.plexItem ? row.plexItem->title.toLower() : QString(); }

}  // namespace

Future<bool> searchPlex(PlexSearchSource& source, const PlexSearchSetup& setup, const SearchFilters& filters,
                        const QString& query, SearchRows* target, int limit, SearchTextMatcher& matcher) {
  if (setup.servers.isEmpty()) return Future<bool>::ready(false);
  auto run = std::make_shared<PlexRun>(PlexRun{&source, setup, filters, query.trimmed(), target, limit, &matcher});
  searchServer(run, 0);
  return run->done.future();
}

// Lower values sort first. Types not named here, and rows without a Plex item, get 3 and so come
// before music at 4.
int plexTypePriority(const QString& type) {
  if (type == "episode") return 0;
  if (type == "movie") return 1;
  if (type == "show" || type == "season") return 2;
  if (type == "artist" || type == "album" || type == "track") return 4;
  return 3;
}

void sortPlexResults(SearchRows& rows) {
  // Each key counts only when those before it tie, so an exactly matching movie title still
  // follows every episode. A smaller matchScore is better, a larger searchScore is better, and a
  // missing score or year counts as -1.
  std::stable_sort(rows.begin(), rows.end(), [](const XChannelSearch& a, const XChannelSearch& b) {
    const QString at = a.plexItem ? a.plexItem->type : QString(), bt = b.plexItem ? b.plexItem->type : QString();
    if (plexTypePriority(at) != plexTypePriority(bt)) return plexTypePriority(at) < plexTypePriority(bt);
    if (a.isExactMatch != b.isExactMatch) return a.isExactMatch;
    if (a.matchScore != b.matchScore) return a.matchScore < b.matchScore;
    const int64_t as = a.searchScore.value_or(-1), bs = b.searchScore.value_or(-1);
    if (as != bs) return as > bs;
    if (a.plexDate && b.plexDate && *a.plexDate != *b.plexDate) return *a.plexDate > *b.plexDate;
    if (a.plexDate.has_value() != b.plexDate.has_value()) return a.plexDate.has_value();
    const int ay = a.plexItem && a.plexItem->year ? *a.plexItem->year : -1;
    const int by = b.plexItem && b.plexItem->year ? *b.plexItem->year : -1;
    if (ay != by) return ay > by;
    const auto ad = a.plexItem ? a.plexItem->duration : std::nullopt;
    const auto bd = b.plexItem ? b.plexItem->duration : std::nullopt;
    if (ad && bd && *ad != *bd) return *ad > *bd;
    return lowerTitle(a) < lowerTitle(b);
  });
}

namespace {
// Fills in the default port, so an https address without one equals the same address with 443
// spelled out.
int portOf(const QUrl& url) { return url.port(url.scheme() == "https" ? 443 : 80); }

bool pointsAtServer(const QUrl& url, const SearchPlexServer& server) {
  for (const auto& c : server.connections) {
    const QUrl uri(c.uri);
    if (uri.isValid() && uri.host().compare(url.host(), Qt::CaseInsensitive) == 0 && portOf(uri) == portOf(url)) {
      return true;
    }
  }
  return false;
}
}  // namespace

std::optional<QString> buildPlexImageUrl(const SearchPlexItem& item, const std::optional<QString>& token) {
  const std::optional<QString> path = item.thumb ? item.thumb : item.art;
  if (!path || path->isEmpty()) return std::nullopt;
  QUrl url;
  if (path->startsWith("http")) {
    url = QUrl(*path);
  } else {
    // The base path and the relative path are joined with a single slash: "/plex/" and "library/1"
    // give "/plex/library/1". Without a connection there is no address to build on.
    const auto base = item.server.bestUri();
    if (!base) return std::nullopt;
    url = QUrl(*base);
    QString basePath = url.path();
    if (basePath.endsWith('/')) basePath.chop(1);
    url.setPath(basePath + (path->startsWith('/') ? *path : '/' + *path));
  }
  if (token && !token->isEmpty() && pointsAtServer(url, item.server)) {
    QUrlQuery query(url);
    if (!query.hasQueryItem("X-Plex-Token")) {
      query.addQueryItem("X-Plex-Token", *token);
      url.setQuery(query);
    }
  }
  return url.toString();
}

QString humanizePlexType(const QString& type) {
  static const QHash<QString, QString> names{{"movie", "Movie"},     {"show", "Show"},   {"season", "Season"},
                                             {"episode", "Episode"}, {"album", "Album"}, {"track", "Track"},
                                             {"artist", "Artist"}};
  return names.value(type, type.toLower());
}

// The grandparent title is preferred, with the parent title as fallback. Year 2020, type "episode"
// and grandparent "Some Show" give three parts; empty ones are removed before joining so that no
// separator is left hanging.
QString buildPlexSubtitle(const SearchPlexItem& item) {
  QStringList parts;
  if (item.year && *item.year > 0) parts << QString::number(*item.year);
  parts << humanizePlexType(item.type);
  const QString grand = item.grandparentTitle.value_or(QString());
  parts << (grand.isEmpty() ? item.parentTitle.value_or(QString()) : grand);
  parts.removeAll(QString());
  return parts.join(QStringLiteral(" \u2022 "));
}

}  // namespace app
