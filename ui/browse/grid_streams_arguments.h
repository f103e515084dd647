#pragma once
// What the movie and series grid ("/grid_streams") is opened with: the
// movies or the series of one category, their provider, the item to select
// when no last-watched name matches, and whether leaving the grid closes it
// with the result `true` (the home shell's direct navigation) or with none
// (the browse drawer). Plain value; GUI thread only.
#include <optional>

#include <QList>
#include <QMetaType>
#include <QString>

#include "records/xseries.h"
#include "records/xstream.h"

namespace app {

struct GridStreamsArguments {
  QList<catalog::XStream> streams;
  QList<catalog::XSeriesInfo> series;  // not empty: a series grid
  QString currentProviderName;
  std::optional<QString> initialStreamId;
  std::optional<QString> initialSeriesId;
  bool popWithResult = false;
};

}  // namespace app

Q_DECLARE_METATYPE(app::GridStreamsArguments)
