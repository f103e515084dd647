/*
 * Shows the guide as a scrolling list of channel rows with programme cells, and keeps the current
 * channel centred in it. The focus model passes in the channel and the time offset, and its
 * listener copies both here before centring and prefetching. Prefetching asks for programme
 * windows of the rows near the view in batches and stores them in the window's shared state, from
 * which the cells are laid out. Centring looks rows up in that same state, so the rows must be
 * published there first. Both need the list's extents, hence the deferred calls and retries.
 * Painted rows are kept as pictures, keyed by what they show.
 */
#include "guide/guide_list.h"

#include <algorithm>
#include <cmath>

#include <QDataStream>
#include <QElapsedTimer>
#include <QImage>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "guide/guide_catalog.h"
#include "guide/guide_operations.h"
#include "guide/guide_window_state.h"
#include "guide/list_focus_model.h"
#include "state/globals.h"
#include "theme/fonts.h"
#include "utils/logger.h"
#include "window_context/window_context.h"

namespace app::guide {

using catalog::EpgEventDto;
using catalog::XChannel;
using toolkit::withOpacity;

namespace {
constexpr char32_t kLiveTvIcon = 0xe639;
// A batch that succeeds but takes longer than this is logged with its duration.
constexpr toolkit::Millis kSlowBatch{2000};
}  // namespace

GuideList::GuideList(toolkit::WindowContext& context, Inputs inputs, QWidget* parent)
    : toolkit::View(parent), context_(context), state_(GuideWindowState::of(context)), inputs_(std::move(inputs)) {
  // Current channel: the initial id, else what the focus model holds.
  current_ = inputs_.initialChannelId;
  // The model's offset is taken over only together with its channel. With a given initial id the
  // offset keeps its default until the model notifies.
  if (current_.isEmpty() && inputs_.focusModel && !inputs_.focusModel->currentChannelId.isEmpty()) {
    current_ = inputs_.focusModel->currentChannelId;
    offset_minutes_ = inputs_.focusModel->offsetMinutes;
  }
  if (inputs_.focusModel) {
    focus_connection_ = inputs_.focusModel->addListener(this, [this] { guideListListener(); });
  }
  // Must run before the controller is made, which takes the offset as its start value. It also
  // fills rows_ and publishes them.
  const double initial = computeInitialScrollOffset();
  controller_ = std::make_unique<toolkit::ScrollController>(context_.clock(), context_.animations(), initial);
  // An offset of 0 may also mean that the channel was not found, so only a positive one counts as
  // centred.
  if (initial > 0 && !current_.isEmpty()) last_centred_ = current_;
  list_ = new toolkit::FixedExtentList(controller_.get(), kRowHeight, this);
  list_->setRowPainter([this](QPainter& painter, const QRect& rect, int index) { paintRow(painter, rect, index); });
  list_->setMouseTracking(true);
  // The list covers this whole view and receives the mouse events, so hover is tracked through the
  // filter.
  list_->installEventFilter(this);
  connect(list_, &toolkit::FixedExtentList::rowClicked, this, [this](int index) { tapRow(index); });
  connect(controller_.get(), &toolkit::ScrollController::offsetChanged, this, [this] { prefetchVisibleEpg(); });
  if (state_.ports.playingNotifier) playing_ = state_.ports.playingNotifier();
  // Which row is playing goes into the cell layout, so a change of the notifier has to refresh the
  // rows.
  if (playing_) playing_->addListener(this, [this] { setState([] {}); });

  // The initial offset was computed from the size in the inputs. Once a frame has passed, the
  // channel is centred again from the real viewport. Clearing last_centred_ is what lets
  // scheduleCenter() accept an id that the constructor already marked as centred.
  addPostFrameCallback([this] {
    if (!first_centring_done_) {
      first_centring_done_ = true;
      const QString c = !current_.isEmpty() ? current_
                                            : (inputs_.focusModel ? inputs_.focusModel->currentChannelId : QString());
      if (!c.isEmpty()) {
        current_ = c;
        last_centred_.clear();
        if (inputs_.focusModel) inputs_.focusModel->setCurrentChannel(c, inputs_.focusModel->offsetMinutes);
        scheduleCenter(c);
      }
    }
    context_.clock().singleShot(kFirstPrefetch, this, [this] { prefetchVisibleEpg(); });
  });
  setState([] {});
}

// The controller is a member and is destroyed before the child widgets, which the QWidget base
// deletes. The list must therefore let go of it here, or it would hold a dangling pointer during
// its own destruction.
GuideList::~GuideList() {
  beginDispose();
  if (focus_connection_) QObject::disconnect(focus_connection_);
  list_->setController(nullptr);
}

// Cuts the time to whole seconds: 20:15:30.750 becomes 20:15:30, in local time.
QDateTime GuideList::now() const {
  const QDateTime t = guideNow(context_);
  return QDateTime::fromSecsSinceEpoch(t.toSecsSinceEpoch()).toLocalTime();
}

// Uses the size from the inputs, as cellsOfRow() does for the strip width, so slots and cells are
// measured from the same width.
int GuideList::slotCount() const { return std::min(getMaxNumberShowTimes(inputs_.size), 8); }

// The left edge of the programme strip. With a grid start of 20:00 and an offset of 90, it is
// 21:30.
QDateTime GuideList::windowStart() const { return getFirstGuideDateTime(now()).addSecs(qint64(offset_minutes_) * 60); }

void GuideList::setInputs(Inputs inputs) {
  // Both comparisons must come before the move below, which replaces the old inputs. A changed
  // channel count, such as 40 rows growing to 80, or another initial id makes the code below
  // choose and centre again.
  const bool sameShape = inputs.channels.size() == inputs_.channels.size() &&
                         inputs.initialChannelId == inputs_.initialChannelId;
  const bool focusChanged = inputs.focusModel != inputs_.focusModel;
  inputs_ = std::move(inputs);
  if (focusChanged) {
    // Without this the old model would go on calling the listener, which reads from the new one.
    if (focus_connection_) QObject::disconnect(focus_connection_);
    if (inputs_.focusModel) focus_connection_ = inputs_.focusModel->addListener(this, [this] { guideListListener(); });
  }
  if (!sameShape) {
    // The first source with an id wins: the id already held, the model's, the initial one, then
    // the channel now playing. The first row is the last resort, further down, because it needs
    // the rows to be synced.
    if (current_.isEmpty() && inputs_.focusModel) current_ = inputs_.focusModel->currentChannelId;
    if (current_.isEmpty()) current_ = inputs_.initialChannelId;
    if (current_.isEmpty()) current_ = playingLiveChannelOf(context_, inputs_.providerName).value_or(QString());
    syncAllChannels();
    // An id that matches no row is looked up once more among the raw channels. If that finds
    // nothing, the id is kept as it is.
    if (!current_.isEmpty() && getChannelIndex(current_, rows_) < 0) {
      if (auto r = resolveChannelIdFromInitial(current_, inputs_.channels)) current_ = QString::number(*r);
    }
    if (current_.isEmpty() && !rows_.isEmpty()) {
      current_ = QString::number(rows_.first().streamId);
      if (inputs_.focusModel) inputs_.focusModel->setData(current_, 0);
    }
    if (!current_.isEmpty()) {
      // Makes scheduleCenter() accept the same id again, with a full set of tries, since the row
      // may have moved in the new list.
      last_centred_.clear();
      centring_attempts_ = 0;
      addPostFrameCallback([this] {
        state_.setDisplayedChannels(rows_);
        scheduleCenter(current_);
        // Channels that arrive after the first prefetch would otherwise wait for a key or a scroll.
        prefetchVisibleEpg();
      });
    }
  }
  setState([] {});
}

// A later grid start also moves the end of the wanted window, so cached programmes may no longer
// reach far enough. The prefetch checks this at once instead of waiting for a scroll.
void GuideList::gridStartChanged() {
  setState([] {});
  prefetchVisibleEpg();
}

// Compares the count and the ids at both ends, and returns true when rows_ was rebuilt. The size
// and empty tests come first because they make first() and last() valid on both lists.
bool GuideList::syncAllChannels() {
  const auto& channels = inputs_.channels;
  // Compared by resolved ids: a channel whose source id is 0 is its record id here.
  if (rows_.size() == channels.size() && !rows_.isEmpty() && rows_.first().streamId == resolveChannelId(channels.first()) &&
      rows_.last().streamId == resolveChannelId(channels.last())) {
    return false;
  }
  QList<XChannel> rows;
  rows.reserve(channels.size());
  for (const auto& dto : channels) rows.append(toXChannel(dto, inputs_.categoryId));
  rows_ = std::move(rows);
  ++row_rebuilds_;
  return true;
}

// Puts the middle of the current row at the middle of the view. With 5 rows visible, row 10 of 100
// gives 10 - 2.5 + 0.5 = 8 rows, so rows 8 to 12 show. Row 1 would give -1 and is clamped to 0. An
// unknown channel or an empty list starts at the top.
double GuideList::computeInitialScrollOffset() {
  syncAllChannels();
  state_.setDisplayedChannels(rows_);
  if (current_.isEmpty() || rows_.isEmpty()) return 0;
  const int i = getChannelIndex(current_, rows_);
  if (i < 0) return 0;
  // A size not yet known, or smaller than a row, counts as one row high.
  const double h = std::max(inputs_.size.height(), double(kRowHeight));
  const double n = rows_.size();
  return std::clamp(i * double(kRowHeight) - h / 2 + kRowHeight / 2.0, 0.0, std::max(n * kRowHeight - h, 0.0));
}

// Three rows with the ids 11, 12 and 15 give "3:11:15". No rows give an empty string.
QString GuideList::signatureOf() const {
  if (rows_.isEmpty()) return {};
  return QStringLiteral("%1:%2:%3").arg(rows_.size()).arg(rows_.first().streamId).arg(rows_.last().streamId);
}

// Does nothing while the signature stays the same, so it can run on each rebuild. A new list
// allows one more centring and a full set of tries. last_centred_ is kept here if the current
// channel is still among the rows, and scheduleCenter() then leaves the scroll position alone.
void GuideList::markChannelsLoadedForCentering() {
  const QString signature = signatureOf();
  if (signature == signature_) return;
  signature_ = signature;
  centred_since_load_ = false;
  centring_attempts_ = 0;
  if (current_.isEmpty() || getChannelIndex(current_, rows_) < 0) last_centred_.clear();
}

// One request waits at a time, and others made meanwhile are dropped. rebuild() asks again as long
// as current_ differs from last_centred_, so a dropped channel is picked up there.
void GuideList::scheduleCenter(const QString& id) {
  if (id.isEmpty() || id == last_centred_ || centring_pending_) return;
  centring_pending_ = true;
  addPostFrameCallback([this, id] {
    centring_pending_ = false;
    // The row is looked up in the callback, not when the request is made, because the rows can
    // change in between.
    const int index = state_.displayedRowOf(id);
    if (index < 0) return;
    if (tryCenterOnIndex(index)) {
      centring_attempts_ = 0;
      last_centred_ = id;
      return;
    }
    // The limit counts tries, not repeats: with kCentringRetries at 3, the third failure finds the
    // counter at 2 and gives up. The counter is reset so that a later request starts afresh.
    if (centring_attempts_ >= kCentringRetries - 1) {
      centring_attempts_ = 0;
      return;
    }
    ++centring_attempts_;
    // centring_pending_ is already false here, so the delayed call passes the guard at the top.
    context_.clock().singleShot(kCentringRetry, this, [this, id] { scheduleCenter(id); });
  });
}

// Returns false while the list has no extents, which makes scheduleCenter() try again later. The
// target is rounded to a whole row so that no row is cut at the top: with 5.4 rows visible, row 10
// gives 10 - 2.7 + 0.5 = 7.8, rounded to 8. At the end of the list the clamp can still stop
// between two rows.
bool GuideList::tryCenterOnIndex(int index) {
  if (!controller_->hasExtents()) return false;
  const double v = controller_->viewportExtent();
  const double r = std::round((index * double(kRowHeight) - v / 2 + kRowHeight / 2.0) / kRowHeight);
  controller_->jumpTo(std::clamp(r * kRowHeight, 0.0, controller_->maxExtent()));
  return true;
}

void GuideList::guideListListener() {
  auto* model = inputs_.focusModel;
  if (!model || model->currentChannelId.isEmpty()) return;
  // Channel and offset are taken over in one state change. If the channel list changed too, the
  // rows are synced and published before the centring below looks for them, and the cleared
  // last_centred_ lets the same channel be centred at its new place.
  setState([this, model] {
    current_ = model->currentChannelId;
    offset_minutes_ = model->offsetMinutes;
    if (model->channelsChanged) {
      syncAllChannels();
      state_.setDisplayedChannels(rows_);
      last_centred_.clear();
    }
  });
  // After a change of offset alone the channel is normally centred already and this does nothing.
  // The prefetch is still needed, as the time window has moved.
  scheduleCenter(current_);
  prefetchVisibleEpg();
}

void GuideList::rebuild() {
  // The order matters: rows first, then their publication for the row lookups, then the signature,
  // which is built from the new rows.
  syncAllChannels();
  state_.setDisplayedChannels(rows_);
  markChannelsLoadedForCentering();
  // Reached with rows but no channel chosen yet. The model's channel comes first, then the initial
  // id (unresolved if it matches nothing), then the one playing, then the first row.
  if (current_.isEmpty() && !rows_.isEmpty()) {
    QString chosen = inputs_.focusModel ? inputs_.focusModel->currentChannelId : QString();
    if (chosen.isEmpty()) {
      if (!inputs_.initialChannelId.isEmpty()) {
        const auto r = resolveChannelIdFromInitial(inputs_.initialChannelId, inputs_.channels);
        chosen = r ? QString::number(*r) : inputs_.initialChannelId;
      } else if (const auto playing = playingLiveChannelOf(context_, inputs_.providerName)) {
        chosen = *playing;
      } else {
        chosen = QString::number(rows_.first().streamId);
      }
    }
    current_ = chosen;
    // Tells the model of the choice, with the offset at 0, so both hold the same channel.
    if (inputs_.focusModel) inputs_.focusModel->setData(current_, 0);
  }
  const QString c = !current_.isEmpty() ? current_ : (inputs_.focusModel ? inputs_.focusModel->currentChannelId : QString());
  // Runs once per loaded list, as markChannelsLoadedForCentering() resets the flag when the
  // signature changes.
  if (!centred_since_load_ && !c.isEmpty() && !rows_.isEmpty()) {
    centred_since_load_ = true;
    scheduleCenter(c);
  }
  // Covers a current channel that changed without a new list, and requests that were dropped or
  // ran out of tries.
  if (!current_.isEmpty() && !rows_.isEmpty() && current_ != last_centred_) scheduleCenter(current_);
  list_->setItemCount(static_cast<int>(rows_.size()));
  list_->update();
}

void GuideList::resizeEvent(QResizeEvent* event) {
  toolkit::View::resizeEvent(event);
  list_->setGeometry(rect());
}

// Hover is held as a channel id, and the list is updated only when the pointer reaches another
// row, not on each move. A position outside the rows gives an empty id, which clears the highlight
// and restores the arrow. The event is passed on to the base class, so clicks are not consumed
// here.
bool GuideList::eventFilter(QObject* watched, QEvent* event) {
  if (watched == list_) {
    if (event->type() == QEvent::MouseMove) {
      const int index = list_->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint().y());
      const QString id = index >= 0 && index < rows_.size() ? QString::number(rows_[index].streamId) : QString();
      if (id != hovered_) {
        hovered_ = id;
        list_->setCursor(id.isEmpty() ? Qt::ArrowCursor : Qt::PointingHandCursor);
        list_->update();
      }
    } else if (event->type() == QEvent::Leave && !hovered_.isEmpty()) {
      hovered_.clear();
      list_->update();
    }
  }
  return toolkit::View::eventFilter(watched, event);
}

// A tap brings the grid back to its unshifted start. Local state is set before the model and the
// callback are told, so code they run sees the new channel.
void GuideList::tapRow(int index) {
  if (index < 0 || index >= rows_.size()) return;
  const QString id = QString::number(rows_[index].streamId);
  current_ = id;
  offset_minutes_ = 0;
  if (inputs_.focusModel) inputs_.focusModel->setCurrentChannel(id, 0);
  if (inputs_.onChannelSelected) inputs_.onChannelSelected(id);
}

// ---- programme windows ----

void GuideList::prefetchVisibleEpg() {
  // Timers, frame callbacks and scroll signals all lead here, possibly before the list is laid out
  // or has rows.
  if (!isMounted() || !controller_->hasExtents() || rows_.isEmpty()) return;
  const double position = controller_->offset();
  if (position > controller_->maxExtent() - kMoreChannelsDistance && !loading_more_ && inputs_.hasMoreChannels &&
      inputs_.onLoadMoreChannels) {
    // Each scroll step near the end would otherwise ask for another page. The flag is cleared on
    // success, failure and abandonment alike.
    loading_more_ = true;
    // The page may arrive after this guide is deleted, so the callbacks hold a guarded pointer.
    QPointer<GuideList> self(this);
    inputs_.onLoadMoreChannels().then(
        nullptr,
        [self](const toolkit::Done&) {
          if (self) self->setState([s = self.data()] { s->loading_more_ = false; });
        },
        [self](const toolkit::FutureError& error) {
          // A guide replaced before its page came (the next key moved on)
          // abandons the page: nobody waits for it, and it is no error.
          if (!self || error.kind == toolkit::FutureError::Kind::Abandoned) {
            logD(QStringLiteral("GuideState: A prefetch of more channels was overtaken"));
            if (self) self->setState([s = self.data()] { s->loading_more_ = false; });
            return;
          }
          logE(QStringLiteral("GuideState: Error fetching more channels during prefetch: ") +
               QString::fromStdString(error.message));
          // self is valid here, since the branch above returns when it is null.
          self->setState([s = self.data()] { s->loading_more_ = false; });
        });
  }
  const int n = static_cast<int>(rows_.size());
  // Rows in reach run from `from` up to but not including `to`. Scrolled by 8.5 rows with 5
  // visible, first is 8 and last is 14; a margin of 3 would widen that to 5 and 17.
  const int first = std::max(static_cast<int>(std::floor(position / kRowHeight)), 0);
  const int last = std::min(static_cast<int>(std::ceil((position + controller_->viewportExtent()) / kRowHeight)), n);
  const int from = std::clamp(first - kPrefetchMargin, 0, n);
  const int to = std::clamp(last + kPrefetchMargin, 0, n);
  if (from >= to) return;
  const QDateTime start = windowStart();
  const QDateTime end = start.addSecs(kPrefetchHours * 3600);
  const qint64 nowMs = context_.clock().epochMillis();
  // seen holds each guide id looked at, wanted those to be fetched. firstMissing is the first row
  // in reach that lacks a window, and later decides the direction.
  QStringList wanted;
  QSet<QString> seen;
  int firstMissing = -1;
  // Adds row i's guide id when it is not cached for the window; true when the id was new to `seen`.
  auto collect = [&](int i) {
    const QString& id = rows_[i].epgChannelId;
    // Rows without a guide id have nothing to fetch, and rows that share one are counted once.
    if (id.isEmpty() || seen.contains(id)) return false;
    seen.insert(id);
    // An id already being fetched, or still in its pause after a failure, is not asked for again
    // but does count towards the page.
    if (state_.catalogEpgLoadingChannels.contains(id) || state_.catalogEpgRetryAfterMs.value(id, 0) > nowMs) return true;
    auto cached = state_.catalogEpgByChannel.constFind(id);
    // The cached window must cover the whole wanted span. One stored for 18:00 to 24:00 does not
    // cover 19:00 to 01:00, so that id is fetched again.
    if (cached == state_.catalogEpgByChannel.constEnd() || cached->start > start || cached->end < end) {
      wanted.append(id);
      if (firstMissing < 0) firstMissing = i;
    }
    return true;
  };
  for (int i = from; i < to; ++i) collect(i);
  // Rows beyond the margin do not start a request by themselves; they only join one that rows in
  // reach need.
  if (wanted.isEmpty()) return;
  // One batch per page, not per step: a row entering the margin brings a
  // page of rows beyond it, on the side it entered from, in the same
  // request. The page stays within what the cache holds beside the rows in
  // reach, so their windows are not the ones pushed out.
  const int page = std::clamp(GuideWindowState::kEpgCacheCapacity - int(seen.size()), 0, kPrefetchPage);
  // For example, a capacity of 100 with 70 ids in reach leaves 30 for the page, even if
  // kPrefetchPage is 50.
  int added = 0;
  // With rows 10 to 20 in view the middle is 15: a first missing row 22 extends the batch
  // downwards, a first missing row 7 upwards. The upward loop runs backwards, so the nearest rows
  // are added first. added counts distinct ids looked at, including those already cached.
  if (firstMissing >= (first + last) / 2) {
    for (int i = to; i < n && added < page; ++i) added += collect(i) ? 1 : 0;
  } else {
    for (int i = from - 1; i >= 0 && added < page; --i) added += collect(i) ? 1 : 0;
  }
  ensureEpgBatch(wanted, start, end);
}

void GuideList::ensureEpgBatch(const QStringList& ids, const QDateTime& start, const QDateTime& end) {
  GuideCatalog* catalog = state_.ports.catalog ? state_.ports.catalog() : nullptr;
  // Returns before any id is marked as loading, so a later prefetch can ask for them once a
  // catalog is there.
  if (!catalog) {
    logW(QStringLiteral("GuideState: Cannot fetch EPG batch - catalog client not available"));
    return;
  }
  // Marked before the request goes out, so that prefetches during the wait skip these ids.
  for (const QString& id : ids) state_.catalogEpgLoadingChannels.insert(id);
  QElapsedTimer took;
  took.start();
  QPointer<GuideList> self(this);
  // The answer can outlive this guide, so the callbacks reach the shared state without going
  // through self. They check the window before they touch the state, which belongs to it.
  GuideWindowState* state = &state_;
  QPointer<toolkit::WindowContext> window(&context_);
  const quint64 generation = state_.epgGeneration();
  catalog->fetchEpgBatch(ids, start, end)
      .then(
          nullptr,
          [self, state, window, ids, start, end, took, generation](const catalog::EpgBatch& answer) {
            if (!window) return;
            if (state->epgGeneration() != generation) return;  // asked of the guide before it changed
            const qint64 ms = took.elapsed();
            if (ms > kSlowBatch.count()) {
              logI(QStringLiteral("GuideState: EPG batch fetch for %1 channels took %2ms").arg(ids.size()).arg(ms));
            }
            if (!self) {
              // The loading marks are shared with the next guide, which would skip these ids for
              // as long as they stayed marked.
              for (const QString& id : ids) state->catalogEpgLoadingChannels.remove(id);
              return;
            }
            self->setState([&] {
              // Stored in the rows' order, so the least recently stored are the rows furthest behind.
              for (const QString& id : ids) {
                auto it = answer.constFind(id);
                if (it == answer.constEnd()) continue;
                state->catalogEpgRetryAfterMs.remove(id);
                // Stored with the span that was asked for, not the span of the events, so an
                // answer with few or no programmes still counts as covering the window. It must be
                // stored before adjustOffsetToCurrentProgram(), which reads it from the cache.
                state->storeEpgWindow(id, {start, end, sortedByStart(it.value())});
                state->catalogEpgLoadingChannels.remove(id);
                self->adjustOffsetToCurrentProgram(id);
              }
              // Ids the answer lacks (or a failed batch) are asked again at the next prefetch.
              for (const QString& id : ids) state->catalogEpgLoadingChannels.remove(id);
              // Runs after the whole batch is stored, not after each id.
              state->evictEpgWindows();
            });
          },
          [self, state, window, ids, took, generation](const toolkit::FutureError& error) {
            if (!window || state->epgGeneration() != generation) return;
            logE(QStringLiteral("GuideState: Batch EPG fetch failed after %1ms: ").arg(took.elapsed()) +
                 QString::fromStdString(error.message));
            // Asked again only after a pause: every scroll step would repeat a failing batch.
            const qint64 retryAfter = window->clock().epochMillis() + GuideWindowState::kFailedBatchBackoffMs;
            // This happens even when the guide is gone, so the pause also holds for one opened
            // later in the same window.
            for (const QString& id : ids) {
              state->catalogEpgLoadingChannels.remove(id);
              state->catalogEpgRetryAfterMs.insert(id, retryAfter);
            }
            if (self) self->setState([] {});
          });
}

// Shifts the grid so that it opens at the start of the programme now airing on the current
// channel. At 20:20, with a grid start of 20:00 and a programme from 20:10, the offset becomes 10.
// One that began at 19:45 needs no shift. Answers for other channels return early.
void GuideList::adjustOffsetToCurrentProgram(const QString& epgChannelId) {
  if (offset_adjusted_ || current_.isEmpty()) return;
  const int index = state_.displayedRowOf(current_);
  if (index < 0 || state_.displayedChannelList()[index].epgChannelId != epgChannelId) return;
  auto cached = state_.catalogEpgByChannel.constFind(epgChannelId);
  if (cached == state_.catalogEpgByChannel.constEnd() || cached->events.isEmpty()) return;
  const QDateTime t = now();
  const EpgEventDto* airing = nullptr;
  for (const auto& event : cached->events) {
    // The end is exclusive: at exactly 21:00 the programme starting then is chosen, not the one
    // ending.
    if (event.start <= t && t < event.end) {
      airing = &event;
      break;
    }
  }
  if (!airing) return;
  // Set even when no shift follows, so later answers do not move the grid under the user. Without
  // an airing programme it stays false, and a later answer may still adjust.
  offset_adjusted_ = true;
  const QDateTime grid = getFirstGuideDateTime(t);
  if (airing->start <= grid) return;
  const int minutes = static_cast<int>(grid.secsTo(airing->start) / 60);
  if (minutes < 0 || minutes == offset_minutes_ || !inputs_.focusModel) return;
  // offset_minutes_ is not set here; it comes back through the model's listener, which also
  // prefetches for the shifted window.
  inputs_.focusModel->setCurrentChannel(current_, minutes);
}

// ---- painting ----

bool GuideList::playingHere(const XChannel& channel) const {
  auto& g = globals(context_);
  return playing_ && playing_->value() && g.currentLiveStream() && g.currentStreamId == channel.streamId;
}

QList<GuideCell> GuideList::cellsOfRow(int index) const {
  if (index < 0 || index >= rows_.size()) return {};
  const XChannel& channel = rows_[index];
  const QString id = QString::number(channel.streamId);
  GuideRowInput in;
  // A channel without a guide id skips the lookup and is treated like one with nothing cached.
  auto cached = channel.epgChannelId.isEmpty() ? state_.catalogEpgByChannel.constEnd()
                                               : state_.catalogEpgByChannel.constFind(channel.epgChannelId);
  // Points into the cache entry, so it must be used before the cache changes; the layout below
  // does so at once. Null means that nothing is cached for the row.
  in.events = cached != state_.catalogEpgByChannel.constEnd() ? &cached->events : nullptr;
  in.channelName = channel.name;
  in.slotCount = slotCount();
  in.windowStart = windowStart();
  // Four half-hour slots give a two-hour window.
  in.windowEnd = in.windowStart.addSecs(qint64(in.slotCount) * kSlotMinutes * 60);
  in.stripWidth = inputs_.size.width() - kChannelColumnWidth;
  in.selected = id == current_;
  in.playingHere = playingHere(channel);
  in.now = now();
  return layoutGuideRow(in);
}

// Must contain whatever paintRowContent() draws from. A value that is painted but missing here
// would leave an old picture on screen after it changed.
QByteArray GuideList::rowSignature(int index, const QList<GuideCell>& cells) const {
  const XChannel& channel = rows_[index];
  const auto& theme = context_.theme().colors();
  const QString id = QString::number(channel.streamId);
  QByteArray key;
  QDataStream out(&key, QIODevice::WriteOnly);
  out << qint64(channel.streamId) << channel.name << (id == current_) << (id == hovered_) << theme.primaryColor.rgba()
      << theme.cardColor.rgba() << theme.backgroundColor.rgba() << theme.textColor.rgba()
      << theme.secondaryTextColor.rgba();
  const QImage* logo =
      channel.streamIcon.isEmpty() ? nullptr : context_.images().cached(channel.streamIcon, QSize(200, 200));
  // 0 stands for a logo not loaded yet. When it arrives the key changes, and the row is painted
  // again with it.
  out << (logo && !logo->isNull() ? logo->cacheKey() : qint64(0));
  for (const GuideCell& cell : cells) out << cell.programme << cell.width << cell.title << cell.focused << cell.live;
  return key;
}

void GuideList::paintRow(QPainter& painter, const QRect& rect, int index) {
  if (index < 0 || index >= rows_.size()) return;
  // Rows are kept as pictures and painted again only when what they show
  // changed: a step moves every row but redraws only the two whose focus
  // changed and the one coming in. Filling and stroking the rounded cells
  // is what costs (the raster engine hands large antialiased fills to its
  // thread pool and waits for it).
  const QList<GuideCell> cells = cellsOfRow(index);
  const QByteArray signature = rowSignature(index, cells);
  const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  // Pictures are kept in device pixels: a row of 1000 by 60 at a ratio of 1.5 needs 1500 by 90. A
  // resize or a move to a screen with another ratio changes this size and so forces a new picture.
  const QSize pixels = (QSizeF(rect.size()) * ratio).toSize();
  // A row not seen before gets an empty entry here, whose null image does not match and is filled
  // in below.
  RowPicture& picture = row_pictures_[index];
  if (picture.signature != signature || picture.image.size() != pixels) {
    picture.image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    picture.image.setDevicePixelRatio(ratio);
    // Transparent because a row that is neither selected nor hovered fills no background, and a
    // new QImage has undefined contents.
    picture.image.fill(Qt::transparent);
    QPainter rowPainter(&picture.image);
    paintRowContent(rowPainter, QRect(QPoint(0, 0), rect.size()), index, cells);
    rowPainter.end();
    picture.signature = signature;
    ++rows_painted_;
  }
  painter.drawImage(rect.topLeft(), picture.image);
  // Pictures of rows far from the view go, so the cache stays a few screens.
  if (row_pictures_.size() > 4 * (height() / kRowHeight + 2)) {
    // The range is measured from the row being painted, so its own entry stays. With 10 rows in
    // the height, pruning starts above 48 pictures and keeps rows up to 24 away on either side.
    const int first = index - 2 * (height() / kRowHeight + 2);
    const int last = index + 2 * (height() / kRowHeight + 2);
    for (auto it = row_pictures_.begin(); it != row_pictures_.end();) {
      it = it.key() < first || it.key() > last ? row_pictures_.erase(it) : std::next(it);
    }
  }
}

void GuideList::paintRowContent(QPainter& painter, const QRect& rect, int index, const QList<GuideCell>& cells) {
  const auto& theme = context_.theme().colors();
  const XChannel& channel = rows_[index];
  const QString id = QString::number(channel.streamId);
  const bool selected = id == current_;
  const bool hovered = id == hovered_;
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setClipRect(rect);
  // Selection wins over hover when a row is both.
  if (selected || hovered) painter.fillRect(rect, withOpacity(theme.primaryColor, selected ? 0.30 : 0.15));
  const QRectF channelRect(rect.left(), rect.top(), kChannelColumnWidth, kRowHeight);
  paintChannelCell(painter, channelRect, channel);
  double x = rect.left() + kChannelColumnWidth;
  for (const GuideCell& cell : cells) {
    if (cell.width <= 0) continue;
    const QRectF cellRect(x, rect.top(), cell.width, kRowHeight);
    // Cells that hold no programme draw nothing but still move x, which keeps later cells at their
    // time.
    if (cell.programme) paintProgrammeCell(painter, cellRect, cell);
    x += cell.width;
  }
  // Drawn after the channel cell, whose gradient starts at the same left edge and would cover the
  // bar.
  painter.fillRect(QRectF(rect.left(), rect.top(), 3, kRowHeight),
                   selected ? theme.primaryColor : withOpacity(theme.secondaryTextColor, 0.10));
  // rect is a QRect, whose bottom() is the last row of pixels: 59 for a height of 60. The line
  // therefore lies inside the row without a correction.
  painter.fillRect(QRectF(rect.left(), rect.bottom(), rect.width(), 1), withOpacity(theme.secondaryTextColor, 0.05));
}

void GuideList::paintChannelCell(QPainter& painter, const QRectF& rect, const XChannel& channel) {
  const auto& theme = context_.theme().colors();
  QLinearGradient gradient(rect.topLeft(), rect.bottomRight());
  gradient.setColorAt(0, theme.cardColor);
  gradient.setColorAt(1, theme.backgroundColor);
  painter.fillRect(rect, gradient);
  // Here rect is a QRectF, whose bottom() is the edge itself, so 1 is taken off to stay inside.
  painter.fillRect(QRectF(rect.left(), rect.bottom() - 1, rect.width(), 1), withOpacity(theme.textColor, 0.10));
  const QRectF inner = rect.adjusted(10, 8, -10, -8);
  const QRectF logo(inner.left(), inner.top() + (inner.height() - 40) / 2, 50, 40);
  QPainterPath box;
  box.addRoundedRect(logo, 4, 4);
  painter.fillPath(box, withOpacity(theme.textColor, 0.10));
  const QImage* image = channel.streamIcon.isEmpty() ? nullptr : context_.images().cached(channel.streamIcon, QSize(200, 200));
  if (image && !image->isNull()) {
    // The image is drawn as a 40 px square in the middle of the 50 px box, whatever its
    // proportions.
    const QRectF target = QRectF(logo.center().x() - 20, logo.center().y() - 20, 40, 40);
    painter.drawImage(target, *image);
  } else {
    toolkit::paintIcon(painter, logo, kLiveTvIcon, theme.textColor, 32);
    // Painting repeats often, so each logo address is asked for once by this guide. It stays in
    // the set after a failure, and the icon then remains.
    if (!channel.streamIcon.isEmpty() && !requested_logos_.contains(channel.streamIcon)) {
      requested_logos_.insert(channel.streamIcon);
      QPointer<toolkit::FixedExtentList> view(list_);
      context_.images().load(channel.streamIcon, QSize(200, 200)).then(this, [view](const QImage&) {
        // An update is enough, since rowSignature() notices the new image.
        if (view) view->update();
      });
    }
  }
  // The name gets what is left of the column: in 240 px it runs from 70 to 230, so 160 px.
  const QRectF name(logo.right() + 10, inner.top(), inner.right() - logo.right() - 10, inner.height());
  painter.setPen(theme.textColor);
  text_cache_.paint(painter, name, channel.name, toolkit::textFont(14), 2, Qt::AlignLeft, 1.1);
}

void GuideList::paintProgrammeCell(QPainter& painter, const QRectF& rect, const GuideCell& cell) {
  const auto& theme = context_.theme().colors();
  // The 2 px border is centred on this path and reaches 1 px beyond it, so it ends exactly at the
  // cell's left and right edges.
  const QRectF box = rect.adjusted(1, 2, -1, -2);
  QPainterPath path;
  path.addRoundedRect(box, 4, 4);
  if (cell.focused) {
    QLinearGradient gradient(box.topLeft(), box.bottomRight());
    gradient.setColorAt(0, withOpacity(theme.primaryColor, 0.60));
    gradient.setColorAt(1, withOpacity(theme.primaryColor, 0.70));
    painter.fillPath(path, gradient);
    painter.setPen(QPen(theme.primaryColor, 2));
  } else {
    painter.fillPath(path, withOpacity(theme.backgroundColor, 0.30));
    painter.setPen(QPen(withOpacity(theme.textColor, 0.10), 2));
  }
  painter.drawPath(path);
  // Replaces the border pen, which would otherwise still be set for the title.
  painter.setPen(theme.textColor);
  const QRectF text = box.adjusted(8, 6, -8, -6);
  text_cache_.paint(painter, text, cell.title, toolkit::textFont(13, cell.focused ? QFont::Medium : QFont::Normal), 2);
  if (cell.live) {
    QFont font = toolkit::textFont(9, QFont::Bold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    const QFontMetricsF metrics(font);
    // The badge grows with the font: text 24 px wide gives 36 px, with 6 px free on each side. It
    // is drawn after the title and so lies on top of it.
    const QSizeF badge(metrics.horizontalAdvance(QStringLiteral("LIVE")) + 12, metrics.height() + 4);
    const QRectF badgeRect(box.right() - 4 - badge.width(), box.top() + 4, badge.width(), badge.height());
    QPainterPath badgePath;
    badgePath.addRoundedRect(badgeRect, 3, 3);
    painter.fillPath(badgePath, QColor(Qt::red));
    painter.setPen(Qt::white);
    painter.setFont(font);
    painter.drawText(badgeRect, Qt::AlignCenter, QStringLiteral("LIVE"));
  }
}

}  // namespace app::guide
