#pragma once
// Where the channel picker of a multiview add or replace starts: on a channel
// no tile shows yet, so that the first Select does not put the same channel
// on the screen twice.
#include <cstdint>
#include <optional>

#include <QList>
#include <QString>

#include "records/catalog_summaries.h"

namespace app::browse {

// `from` (a stream id as decimal text) when no tile shows it; else the first
// channel after it in `channels`, round the end, that no tile shows. None
// when `from` is not in the list or every channel is shown: the picker then
// starts where it would anyway.
std::optional<QString> firstChannelNotShown(const QList<catalog::ChannelSummaryDto>& channels, const QString& from,
                                            const QList<std::int64_t>& shown);

}  // namespace app::browse
