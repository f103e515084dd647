#pragma once
// What one window's guides share and what outlives one guide: the channel
// remembered per category, the channels of the category loaded last by
// channel id, the recently shown categories' lists, the information panes'
// notifier, the rows the channel list shows now, the programme windows the
// rows paint (at most 100 guide channels, least recently stored first out)
// with the ids whose batch is in flight, and the window's grid-start
// notifier. Several windows share the GUI thread, so this is a WindowContext
// service (`of(context)`), never static; it lives as long as the window's
// services. GUI-thread only.
//
// Grid start: `gridStartChanged` fires when the clock passes a whole or half
// hour (the guides' clock writes it) and when the home shell asks the guide
// to rebuild; every shown guide follows it with its header, rows, stepping,
// pane and now line.
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include "guide/category_list_cache.h"
#include "guide/channel_info_pane_update.h"
#include "guide/epg_window_cache.h"
#include "guide/guide_ports.h"
#include "notify/change_notifier.h"
#include "records/catalog_summaries.h"
#include "records/xchannel.h"

namespace toolkit {
class WindowContext;
}

namespace app::guide {

class GuideWindowState {
 public:
  static constexpr int kEpgCacheCapacity = 100;

  explicit GuideWindowState(toolkit::WindowContext& context);
  static GuideWindowState& of(toolkit::WindowContext& context);

  toolkit::WindowContext& context() const { return context_; }
  // Empty until the window's start fills them (app/window_ports.cpp).
  GuidePorts ports;

  QHash<QString, QString> lastFocusedChannelByCategory;       // "provider:category" -> stream id
  QHash<QString, catalog::ChannelSummaryDto> catalogChannelByStreamId;
  CategoryListCache categoryCache;
  ChannelInfoPaneUpdate channelInfoPaneUpdate;

  // The rows the shown channel list paints now, and each stream id's first row.
  const QList<catalog::XChannel>& displayedChannelList() const { return displayed_; }
  void setDisplayedChannels(const QList<catalog::XChannel>& rows);
  // The row of `streamId` (decimal text) in the displayed rows, or -1.
  int displayedRowOf(const QString& streamId) const { return displayed_rows_.value(streamId, -1); }
  QHash<QString, EpgWindowCache> catalogEpgByChannel;
  QStringList catalogEpgAccessOrder;  // least recently stored first
  QSet<QString> catalogEpgLoadingChannels;
  // Guide channels whose batch failed, and the window clock's time before
  // which the prefetch leaves them alone.
  QHash<QString, qint64> catalogEpgRetryAfterMs;
  static constexpr qint64 kFailedBatchBackoffMs = 30000;

  // Stores a window under `id` as the most recently stored and drops the
  // oldest beyond the capacity.
  void storeEpgWindow(const QString& id, EpgWindowCache window);
  void evictEpgWindows();
  // The catalogue's guide changed: every cached window goes, and answers to
  // batches asked before now are not stored (they may hold the old guide).
  void dropEpgWindows();
  quint64 epgGeneration() const { return epg_generation_; }

  // ---- grid start ----
  toolkit::ChangeNotifier gridStartChanged;
  void requestGridRebuild() { gridStartChanged.notifyListeners(); }

 private:
  toolkit::WindowContext& context_;
  QList<catalog::XChannel> displayed_;
  QHash<QString, int> displayed_rows_;
  quint64 epg_generation_ = 0;
};

}  // namespace app::guide
