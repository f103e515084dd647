/*
 * Builds the rows of the browse drawer's top list from provider and Plex data, and answers lookups
 * on the finished list. buildTopListEntries walks the providers, then the Plex servers, then adds
 * the fixed actions, with one counter handing out the button numbers. The lookups search that
 * result and hold no numbering of their own, so they must be given the same list that is shown.
 */
#include "browse/top_list_entries.h"

#include <QHash>
#include <QLocale>

#include "theme/fonts.h"

namespace app::browse {

QString groupedCount(qint64 value) { return QLocale(QLocale::English, QLocale::UnitedStates).toString(value); }

QString plexSectionIcon(const QString& type) {
  if (type == "movie") return "movie";
  if (type == "show") return "tv";
  if (type == "livetv") return "live_tv";
  if (type == "artist" || type == "music") return "library_music";
  if (type == "photo") return "photo_library";
  return "video_collection";
}

char32_t iconCodePoint(const QString& icon) {
  namespace i = toolkit::icons;
  // The Material icon font's code points of the names the entries use.
  static const QHash<QString, char32_t> points{
      {"tv", 0xe333},           {"movie", i::kMovie},           {"subscriptions", 0xe064},
      {"live_tv", 0xe639},      {"library_music", 0xe030},      {"photo_library", 0xe413},
      {"video_collection", 0xe04a}, {"search", i::kSearch},     {"history", i::kHistory},
      {"download", i::kDownload},   {"settings", i::kSettings}};
  // A name missing from the table gives 0, so a new icon name used for an entry needs a row here
  // too.
  return points.value(icon, 0);
}

std::vector<TopListItemData> buildTopListEntries(const TopListInputs& in) {
  std::vector<TopListItemData> entries;
  int next = 0;
  // Only this lambda advances the counter. Headers are pushed directly with -1, so they leave no
  // gap in the button numbers.
  const auto button = [&](const QString& provider, const QString& label, const QString& id, const QString& icon) {
    entries.push_back({"button", provider, label, next++, id, icon});
  };
  // An unset hook and phases other than running and failed give no mark.
  const auto emptyMark = [&in](const QString& provider) {
    switch (in.syncPhase ? in.syncPhase(provider) : catalog::ProviderSyncPhase::unknown) {
      case catalog::ProviderSyncPhase::running:
        return QString::fromUtf8(" (loading\u2026)");
      case catalog::ProviderSyncPhase::failed:
        return QStringLiteral(" (sync failed)");
      default:
        return QString();
    }
  };
  for (const BrowseProvider& p : in.providers) {
    if (!p.enabled) continue;
    const QString loading = emptyMark(p.name);
    entries.push_back({"header", p.name, p.name, -1, {}, {}});
    const SubItemCounts c = in.counts ? in.counts(p.name) : SubItemCounts{};
    if (c.chans != 0) button(p.name, "   TV (" + groupedCount(c.chans) + ")", "chans", "tv");
    // A zero TV total drops the button even for an Xtream provider; only Movies and TV Series stay
    // when empty.
    if (c.vods != 0) {
      button(p.name, "   Movies (" + groupedCount(c.vods) + ")", "vods", "movie");
    } else if (p.xtream) {
      button(p.name, "   Movies" + loading, "vods", "movie");
    }
    if (c.series != 0) {
      button(p.name, "   TV Series (" + groupedCount(c.series) + ")", "series", "subscriptions");
    } else if (p.xtream) {
      button(p.name, "   TV Series" + loading, "series", "subscriptions");
    }
  }
  for (const PlexRegistryEntry& server : in.plex) {
    if (server.enabledSections.empty()) continue;
    entries.push_back({"header", server.displayName, server.displayName, -1, {}, {}});
    for (const auto& [key, value] : server.enabledSections) {
      const qsizetype bar = value.indexOf('|');
      const QString title = bar < 0 ? value : value.left(bar);
      // Lowercased because plexSectionIcon compares exactly: "Films|MOVIE" gives the title "Films"
      // and the type "movie". Without a bar the whole value is the title, and the empty type gets
      // the fallback icon.
      const QString type = bar < 0 ? QString() : value.mid(bar + 1).toLower();
      button(server.displayName, "   " + title, "plex_section:" + server.serverId + ":" + key, plexSectionIcon(type));
    }
  }
  button({}, "Search", "search", "search");
  button({}, "Watch History", "watch_history", "history");
  button({}, "Downloads", "downloads", "download");
  button({}, "Settings", "settings", "settings");
  return entries;
}

std::optional<int> actionIndexOf(const std::vector<TopListItemData>& entries, const QString& provider,
                                 const QString& actionId) {
  for (const auto& e : entries)
    if (!e.isHeader() && e.providerName == provider && e.actionId == actionId) return e.actionIndex;
  return std::nullopt;
}

// The pointer refers into the caller's vector and is valid only while that vector lives unchanged.
const TopListItemData* entryForAction(const std::vector<TopListItemData>& entries, int actionIndex) {
  for (const auto& e : entries)
    if (!e.isHeader() && e.actionIndex == actionIndex) return &e;
  return nullptr;
}

}  // namespace app::browse
