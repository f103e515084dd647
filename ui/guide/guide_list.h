#pragma once
// The guide's channel rows: a 240 px channel cell and the programme cells of
// the shown window per 58 px row, painted with QPainter on a FixedExtentList
// (no widget per row or cell; text lines cached per title and width). It
// follows the guide's focus model (focused row centred, focused programme
// marked, the LIVE badge on the channel playing here), fetches the programme
// windows of the visible rows and 15 rows either side in one batch (with a
// page of rows beyond, on the side the missing rows came in from) into the
// window's cache (`GuideWindowState`: at most 100 guide channels; an id whose
// batch failed is left alone for 30 s, then asked again), and asks the guide
// for more channels within 1000 px of the end.
//
// Inputs are set by the guide at every build (`setInputs`); the focus model
// and the callbacks must outlive the list or be replaced first. The rows it
// shows are the window's `displayedChannelList`, which the guide's keys walk.
// GUI-thread only.
#include <functional>
#include <optional>

#include <QDateTime>
#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QSizeF>
#include <QString>

#include "future/future.h"
#include "guide/guide_row_layout.h"
#include "guide/text_layout_cache.h"
#include "lists/fixed_extent_list.h"
#include "lists/scroll_controller.h"
#include "records/catalog_summaries.h"
#include "records/xchannel.h"
#include "view/view.h"

namespace toolkit {
class WindowContext;
}

namespace app::guide {

class GuideWindowState;
class ListFocusModel;

class GuideList : public toolkit::View {
  Q_OBJECT
 public:
  static constexpr int kRowHeight = 58;
  static constexpr int kPrefetchMargin = 15;
  static constexpr int kMoreChannelsDistance = 1000;
  static constexpr int kCentringRetries = 25;
  static constexpr toolkit::Millis kCentringRetry{32};
  static constexpr toolkit::Millis kFirstPrefetch{100};
  static constexpr int kPrefetchHours = 4;
  // Rows asked beyond the margin when a batch goes out anyway.
  static constexpr int kPrefetchPage = 40;

  struct Inputs {
    QString initialChannelId;
    QSizeF size;
    ListFocusModel* focusModel = nullptr;
    QString categoryId;
    QString providerName;  // whose playing channel may be focused; empty: any
    QList<catalog::ChannelSummaryDto> channels;
    bool hasMoreChannels = false;
    std::function<toolkit::Future<toolkit::Done>()> onLoadMoreChannels;
    std::function<void(const QString& streamId)> onChannelSelected;
  };

  GuideList(toolkit::WindowContext& context, Inputs inputs, QWidget* parent = nullptr);
  ~GuideList() override;

  void setInputs(Inputs inputs);
  // The grid start moved: the window, the rows and the prefetch follow.
  void gridStartChanged();

  // ---- for the guide and tests ----
  const QList<catalog::XChannel>& rows() const { return rows_; }
  const QString& currentChannelId() const { return current_; }
  int offsetMinutes() const { return offset_minutes_; }
  toolkit::ScrollController& scroll() { return *controller_; }
  toolkit::FixedExtentList& listView() { return *list_; }
  // The cells row `index` paints now.
  QList<GuideCell> cellsOfRow(int index) const;
  // The row's stream id under the mouse, empty for none.
  const QString& hoveredChannel() const { return hovered_; }
  const TextLayoutCache& textCache() const { return text_cache_; }
  // How many times the rows were made anew from the channels.
  int rowRebuilds() const { return row_rebuilds_; }
  // How many row pictures were drawn (a row is drawn again only when what it shows changed).
  int rowsPainted() const { return rows_painted_; }
  QDateTime windowStart() const;
  int slotCount() const;

 protected:
  void rebuild() override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool syncAllChannels();
  double computeInitialScrollOffset();
  void markChannelsLoadedForCentering();
  void scheduleCenter(const QString& id);
  bool tryCenterOnIndex(int index);
  void guideListListener();
  void prefetchVisibleEpg();
  void ensureEpgBatch(const QStringList& ids, const QDateTime& start, const QDateTime& end);
  void adjustOffsetToCurrentProgram(const QString& epgChannelId);
  void paintRow(QPainter& painter, const QRect& rect, int index);
  void paintRowContent(QPainter& painter, const QRect& rect, int index, const QList<GuideCell>& cells);
  // What row `index` shows; its picture is drawn again when this changes.
  QByteArray rowSignature(int index, const QList<GuideCell>& cells) const;
  void paintChannelCell(QPainter& painter, const QRectF& rect, const catalog::XChannel& channel);
  void paintProgrammeCell(QPainter& painter, const QRectF& rect, const GuideCell& cell);
  void tapRow(int index);
  bool playingHere(const catalog::XChannel& channel) const;
  QString signatureOf() const;
  QDateTime now() const;

  toolkit::WindowContext& context_;
  GuideWindowState& state_;
  Inputs inputs_;
  std::unique_ptr<toolkit::ScrollController> controller_;
  toolkit::FixedExtentList* list_ = nullptr;
  QList<catalog::XChannel> rows_;
  QString last_centred_;
  bool centring_pending_ = false;
  int centring_attempts_ = 0;
  bool first_centring_done_ = false;
  bool centred_since_load_ = false;
  QString signature_;
  QPointer<toolkit::ValueNotifier<bool>> playing_;
  int offset_minutes_ = 0;
  QString current_;
  QString hovered_;
  bool offset_adjusted_ = false;
  bool loading_more_ = false;
  int row_rebuilds_ = 0;
  QMetaObject::Connection focus_connection_;
  TextLayoutCache text_cache_;
  struct RowPicture {
    QByteArray signature;
    QImage image;
  };
  QHash<int, RowPicture> row_pictures_;
  int rows_painted_ = 0;
  QSet<QString> requested_logos_;
};

}  // namespace app::guide
