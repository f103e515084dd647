#pragma once
// The entries of the browse drawer's top list and their one numbering: a
// header per enabled provider with its TV, Movies and TV Series buttons, a
// header per linked Plex server with a button per enabled section, then
// Search, Watch History, Downloads and Settings. Buttons are numbered from 0
// in list order (their action index); headers carry -1.
//
// Every other numbering of the drawer (the preview on the top list, the
// return from the grid, finding a section's index at opening) reads these
// entries, so they always agree with what is drawn. Pure; any thread.
#include <functional>
#include <optional>
#include <vector>

#include <QMap>
#include <QString>

#include "browse/browse_catalog.h"
#include "browse/plex_ports.h"
#include "catalog/provider_sync_states.h"

namespace app::browse {

struct SubItemCounts {
  qint64 chans = 0;
  qint64 vods = 0;
  qint64 series = 0;
};

struct TopListItemData {
  QString kind;          // "header" or "button"
  QString providerName;  // "" for the fixed actions
  QString label;
  int actionIndex = -1;
  QString actionId;      // "chans", "vods", "series", "plex_section:<server>:<key>", "search", ...
  QString icon;          // Material icon name; empty for headers
  bool isHeader() const { return kind == "header"; }
};

struct TopListInputs {
  std::vector<BrowseProvider> providers;
  std::function<SubItemCounts(const QString& provider)> counts;
  // How the provider's sync stands: an Xtream provider's empty movie and
  // series entries read " (loading…)" only while it runs, " (sync failed)"
  // after it failed. Unset: unknown for every provider.
  std::function<catalog::ProviderSyncPhase(const QString& provider)> syncPhase;
  std::vector<PlexRegistryEntry> plex;
};

std::vector<TopListItemData> buildTopListEntries(const TopListInputs& inputs);

// The action index of `actionId` of `provider` ("chans", "vods", "series"), or none.
std::optional<int> actionIndexOf(const std::vector<TopListItemData>& entries, const QString& provider,
                                 const QString& actionId);
// The button numbered `actionIndex`, or none.
const TopListItemData* entryForAction(const std::vector<TopListItemData>& entries, int actionIndex);
// "en_US" digit groups: 1234 -> "1,234".
QString groupedCount(qint64 value);
// The Material icon of a Plex section type.
QString plexSectionIcon(const QString& type);
// The icon font's code point of an entry's icon name; 0 for none or an unknown name.
char32_t iconCodePoint(const QString& icon);

}  // namespace app::browse
