#pragma once
// The guide's shared arithmetic and look-ups: the grid start, the slot count
// of a width, the video preview's width, channel ids of the catalogue's
// summaries, the channel behind a stream id. Stream ids are compared as
// decimal text throughout. Pure functions except `getChannelFromStreamId`,
// which reads the window's guide storage and catalogue service.
#include <optional>

#include <QDateTime>
#include <QList>
#include <QSize>
#include <QSizeF>
#include <QString>

#include "guide/extended_channel_info.h"
#include "records/catalog_summaries.h"
#include "records/xchannel.h"

namespace toolkit {
class WindowContext;
}

namespace app::guide {

inline constexpr int kChannelColumnWidth = 240;
inline constexpr int kSlotMinutes = 30;
inline constexpr double kDefaultAspectRatio = 1.7777777777777777;

// `t` with its minutes cut down to 0 or 30 and no seconds, in local time.
QDateTime getFirstGuideDateTime(const QDateTime& t);
// 5, 4 or 3 half-hour slots for the width minus the channel column.
int getMaxNumberShowTimes(const QSizeF& size);
double getRoughVideoWidth(const QSizeF& size, bool compact, double aspectRatio);
// The current local time of the window's clock.
QDateTime guideNow(toolkit::WindowContext& context);

// The index of the first channel whose stream id in decimal is `id`, or -1.
int getChannelIndex(const QString& id, const QList<catalog::XChannel>& channels);
// The summary's stream id, or its catalogue id when the stream id is 0.
qint64 resolveChannelId(const catalog::ChannelSummaryDto& dto);
inline QString resolvedIdText(const catalog::ChannelSummaryDto& dto) { return QString::number(resolveChannelId(dto)); }
// A stream id given as stream id, record id or part of a stream URL.
std::optional<qint64> resolveChannelIdFromInitial(const QString& text, const QList<catalog::ChannelSummaryDto>& channels);
// The channel as a row and as playback takes it, archive included.
catalog::XChannel toXChannel(const catalog::ChannelSummaryDto& dto, const QString& categoryId);
// The category's channel matches `id` by resolved or source stream id; with
// `byRecordId` also by catalogue id.
bool channelMatches(const catalog::ChannelSummaryDto& dto, const QString& id, bool byRecordId);

// The live channel playing, as decimal text, unless it is known to play from
// another provider than `providerName` (empty: any provider, as favourites).
std::optional<QString> playingLiveChannelOf(toolkit::WindowContext& context, const QString& providerName);

// The loaded category first, then every provider's cached lists.
std::optional<ExtendedChannelInfo> getChannelFromStreamId(toolkit::WindowContext& context, const QString& id);

}  // namespace app::guide
