#pragma once
// One line of the search drawer's results (`XChannelSearch`): a section
// header, a live channel, a future programme, a movie, a series, a Plex
// item or the load-more line. Plain value; GUI thread.
#include <optional>

#include <QString>

#include "records/epg_records.h"
#include "records/xchannel.h"
#include "records/xseries.h"
#include "records/xstream.h"
#include "search/plex_search_source.h"

namespace app {

enum class SearchRowKind { loadMore, movie, series, plex, header, channel, futureProgram };

struct XChannelSearch {
  QString type;  // "Live TV", "Movies", "Series", "Plex", "LoadMore"
  std::optional<QString> providerName;
  std::optional<QString> categoryId;  // headers: the title
  std::optional<catalog::XChannel> channel;
  std::optional<catalog::EpgProg> epgProg;
  std::optional<catalog::XStream> stream;
  std::optional<catalog::XSeriesInfo> seriesInfo;
  std::optional<SearchPlexItem> plexItem;
  std::optional<QString> plexToken;
  bool isExactMatch = false;
  double matchScore = 1.0;
  std::optional<int64_t> searchScore;
  std::optional<QDateTime> plexDate;
  bool isLive = false;

  static XChannelSearch header(const QString& title);
  static XChannelSearch loadMore();

  // Tested in the order of the enum: "LoadMore", "Movies", "Series", "Plex"
  // with an item, a "Header" provider, live or without programme, else future.
  SearchRowKind kind() const;
  bool isHeader() const { return providerName && *providerName == "Header"; }
  QString headerTitle() const { return categoryId.value_or(QString()); }
  // Channel name, else movie name, else series name, else "".
  QString displayName() const;
};

}  // namespace app
