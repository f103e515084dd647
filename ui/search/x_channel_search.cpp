/*
 * Builds the special result rows and works out what kind of line a row is and which name it shows.
 * The kind is derived from the row's fields on each call, so changing a field can change the kind.
 */
#include "search/x_channel_search.h"

namespace app {

XChannelSearch XChannelSearch::header(const QString& title) {
  XChannelSearch row;
  row.type = "Live TV";
  row.providerName = QStringLiteral("Header");
  row.categoryId = title;
  return row;
}

XChannelSearch XChannelSearch::loadMore() {
  XChannelSearch row;
  row.type = "LoadMore";
  row.providerName = QStringLiteral("LoadMore");
  row.categoryId = QString();
  return row;
}

SearchRowKind XChannelSearch::kind() const {
  if (type == "LoadMore") return SearchRowKind::loadMore;
  if (type == "Movies") return SearchRowKind::movie;
  if (type == "Series") return SearchRowKind::series;
  if (type == "Plex" && plexItem) return SearchRowKind::plex;
  // Must come before the channel test: a header has type "Live TV" and no programme, so it would
  // otherwise count as a channel. A "Plex" row without its item also gets this far.
  if (isHeader()) return SearchRowKind::header;
  if (isLive || !epgProg) return SearchRowKind::channel;
  return SearchRowKind::futureProgram;
}

QString XChannelSearch::displayName() const {
  if (channel) return channel->name;
  if (stream) return stream->name;
  if (seriesInfo) return seriesInfo->name;
  return {};
}

}  // namespace app
