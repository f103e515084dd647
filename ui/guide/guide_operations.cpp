/*
 * Turns times, sizes and channel ids into the values the guide's layout and look-ups use.
 * Summaries pass through `resolveChannelId`, both when text is matched to a channel and when
 * `toXChannel` makes a row, so an id found one way can be found again by `getChannelIndex`. The
 * functions that take a window context read its clock, globals or guide storage at the call and
 * keep no copy.
 */
#include "guide/guide_operations.h"

#include "catalog/catalog_window.h"
#include "guide/guide_window_state.h"
#include "state/globals.h"
#include "window_context/window_context.h"

namespace app::guide {

QDateTime getFirstGuideDateTime(const QDateTime& t) {
  // Local time comes first because the half hour is cut from local minutes. 20:29:59 gives 20:00,
  // while 20:30 stays 20:30.
  const QDateTime local = t.toLocalTime();
  const QTime time = local.time();
  return QDateTime(local.date(), QTime(time.hour(), time.minute() < 30 ? 0 : 30), Qt::LocalTime);
}

int getMaxNumberShowTimes(const QSizeF& size) {
  // The limits are exclusive: a width of 1040 leaves 800 and gives 4 slots, 1041 gives 5. A width
  // below the channel column goes negative and still gives 3.
  const double w = size.width() - kChannelColumnWidth;
  if (w > 800) return 5;
  if (w > 650) return 4;
  return 3;
}

double getRoughVideoWidth(const QSizeF& size, bool compact, double aspectRatio) {
  // A zero or negative ratio, as before the video size is known, falls back to the default.
  const double ratio = aspectRatio > 0 ? aspectRatio : kDefaultAspectRatio;
  return size.height() * (compact ? 0.30 : 0.35) * ratio;
}

QDateTime guideNow(toolkit::WindowContext& context) {
  return QDateTime::fromMSecsSinceEpoch(context.clock().epochMillis()).toLocalTime();
}

std::optional<QString> playingLiveChannelOf(toolkit::WindowContext& context, const QString& providerName) {
  auto& g = globals(context);
  if (g.currentStreamId < 1 || !g.currentLiveStream()) return std::nullopt;
  const auto& playing = g.currentChannel;
  // Only a known, different provider rules the channel out. A playing channel without provider
  // details still counts.
  if (!providerName.isEmpty() && playing && playing->knowsProvider() && playing->providerName != providerName) {
    return std::nullopt;
  }
  return QString::number(g.currentStreamId);
}

int getChannelIndex(const QString& id, const QList<catalog::XChannel>& channels) {
  for (int i = 0; i < channels.size(); ++i) {
    // The text must match exactly, so "007" does not find stream 7.
    if (QString::number(channels[i].streamId) == id) return i;
  }
  return -1;
}

qint64 resolveChannelId(const catalog::ChannelSummaryDto& dto) {
  return dto.sourceStreamId != 0 ? dto.sourceStreamId : dto.id;
}

std::optional<qint64> resolveChannelIdFromInitial(const QString& text,
                                                  const QList<catalog::ChannelSummaryDto>& channels) {
  if (text.isEmpty()) return std::nullopt;
  bool ok = false;
  const qint64 n = text.toLongLong(&ok);
  for (const auto& channel : channels) {
    // All three tests run on one channel before the next, so list order outranks the kind of
    // match: an earlier URL holding the text beats a later exact id.
    if (QString::number(channel.sourceStreamId) == text) return resolveChannelId(channel);
    // A failed parse leaves `n` at 0, so `ok` keeps such text from matching a record id of 0.
    if (ok && channel.id == n) return resolveChannelId(channel);
    const QString url = channel.streamUrl.value_or(QString());
    if (!url.isEmpty() && url.contains(text)) return resolveChannelId(channel);
  }
  return std::nullopt;
}

catalog::XChannel toXChannel(const catalog::ChannelSummaryDto& dto, const QString& categoryId) {
  catalog::XChannel channel;
  channel.name = dto.name;
  channel.streamId = resolveChannelId(dto);
  channel.streamIcon = dto.logoUrl.value_or(QString());
  channel.epgChannelId = dto.epgChannelId.value_or(QString());
  channel.categoryId = categoryId;
  channel.tvArchive = dto.tvArchive;
  channel.tvArchiveDuration = dto.tvArchiveDuration;
  channel.link = dto.streamUrl.value_or(QString());
  return channel;
}

bool channelMatches(const catalog::ChannelSummaryDto& dto, const QString& id, bool byRecordId) {
  // With a source id of 0 the resolved id is the record id, so that record id matches here even
  // without `byRecordId`.
  if (resolvedIdText(dto) == id || QString::number(dto.sourceStreamId) == id) return true;
  if (!byRecordId) return false;
  bool ok = false;
  const qint64 n = id.toLongLong(&ok);
  return ok && dto.id == n;
}

std::optional<ExtendedChannelInfo> getChannelFromStreamId(toolkit::WindowContext& context, const QString& id) {
  auto& state = GuideWindowState::of(context);
  auto found = state.catalogChannelByStreamId.constFind(id);
  if (found != state.catalogChannelByStreamId.constEnd()) {
    return ExtendedChannelInfo{toXChannel(*found, found->providerCategoryId), found->providerName,
                               found->providerCategoryId};
  }
  if (!context.hasService<catalog::CatalogWindow>()) return std::nullopt;
  auto& service = catalog::CatalogWindow::of(context).service();
  for (const auto& [providerName, provider] : service.providers()) {
    auto lists = service.providerData.chans.constFind(providerName);
    if (lists == service.providerData.chans.constEnd()) continue;
    for (const auto& [categoryKey, channels] : *lists) {
      for (const auto& channel : channels) {
        // The first match ends the search, so a stream id used by two providers gives the one
        // reached first.
        if (QString::number(channel.streamId) == id) return ExtendedChannelInfo{channel, providerName, categoryKey};
      }
    }
  }
  return std::nullopt;
}

}  // namespace app::guide
