/*
 * Runs the programme guide of one category: preview and information pane above, header, channel
 * list and now line below. Channels come from the window's cache, a first page, or the favourites,
 * and grow by further pages or by a search for a wanted channel. The current channel and minute
 * offset live here and in the shared focus model; a change in either is passed to the other. A
 * state change leads to a rebuild, which settles the current channel, hands fresh inputs to the
 * children and lays them out. Keys move the row or step the offset by programmes, and select
 * starts playback.
 */
#include "guide/guide.h"

#include <algorithm>

#include <QMouseEvent>
#include <QPainter>

#include "guide/channel_info_pane.h"
#include "guide/guide_catalog.h"
#include "guide/guide_close_button.h"
#include "guide/guide_header.h"
#include "guide/guide_list.h"
#include "guide/guide_operations.h"
#include "guide/guide_window_state.h"
#include "guide/list_focus_model.h"
#include "guide/now_line_indicator.h"
#include "state/globals.h"
#include "theme/fonts.h"
#include "utils/logger.h"
#include "window_context/window_context.h"

namespace app::guide {

using catalog::ChannelSummaryDto;
using catalog::EpgEventDto;
using toolkit::Done;
using toolkit::Future;
using toolkit::KeyEvent;
using toolkit::KeyPhase;
using toolkit::KeyResult;
using toolkit::Promise;

namespace {
const QString kNoHomeState = QStringLiteral("Error: Could not get main app state.");

// A tap on the preview closes the guide, as the close button does.
class TapFilter : public QObject {
 public:
  TapFilter(QObject* parent, std::function<void()> onTap) : QObject(parent), on_tap_(std::move(onTap)) {}
  // Returning true ends the left button's release here, so the watched widget does not see it;
  // other events go the normal way.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
      if (on_tap_) on_tap_();
      return true;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> on_tap_;
};
}  // namespace

Guide::Guide(toolkit::WindowContext& context, GuideParams params, QWidget* parent)
    : toolkit::View(parent),
      context_(context),
      state_(GuideWindowState::of(context)),
      params_(std::move(params)),
      focus_model_(new ListFocusModel(-1, this)) {
  owned_focus_node_ = new toolkit::FocusNode(this, QStringLiteral("Guide._ownedFocusNode"));
  installKeyHandler();

  // Upper region.
  video_ = state_.ports.makeVideoArea ? state_.ports.makeVideoArea(this) : nullptr;
  if (!video_) {
    // A hole in the UI layer: the player, placed into this rectangle by the
    // browse panel, shows through (a filled box hid the playing channel).
    video_ = new QWidget(this);
    video_->setAttribute(Qt::WA_NoSystemBackground);
  }
  video_->setCursor(Qt::PointingHandCursor);
  video_->installEventFilter(new TapFilter(video_, [this] {
    if (params_.onClose) params_.onClose();
  }));
  pane_ = new ChannelInfoPane(context_, {current_, QSizeF(size()), focus_model_, &state_.channelInfoPaneUpdate,
                                         params_.compactHeader},
                              this);
  close_ = new GuideCloseButton(this);
  connect(close_, &QAbstractButton::clicked, this, [this] {
    if (params_.onClose) params_.onClose();
  });

  // Lower region.
  header_ = new GuideHeader(context_, this);
  // The list starts with empty inputs and gets its real ones from pushInputs on a rebuild.
  list_ = new GuideList(context_, {}, this);
  now_line_ = new NowLineIndicator(context_, offset_minutes_, this);

  // initState.
  if (!subtitles_hidden_) {
    // The flag pairs this notification with the one in the destructor, which is sent just when the
    // flag is set.
    subtitles_hidden_ = true;
    addPostFrameCallback([this] {
      if (state_.ports.notifySubtitleModel) state_.ports.notifySubtitleModel();
    });
  }
  if (params_.initialStreamId && !params_.initialStreamId->isEmpty()) {
    current_ = *params_.initialStreamId;
    if (!initial_offset_applied_) {
      offset_minutes_ = 0;
      initial_offset_applied_ = true;
    }
    // Handed over in a callback because the guide's own listener is registered further down in
    // this constructor.
    addPostFrameCallback([this] { focus_model_->setData(current_, offset_minutes_); });
  }
  addPostFrameCallback([this] {
    if (params_.interactive) {
      if (auto* node = activeFocusNode()) node->requestFocus();
    }
  });
  focus_model_->addListener(this, [this] { followFocusModel(); });
  state_.gridStartChanged.addListener(this, [this] { gridStartChanged(); });
  loadCategoryChannels();
  stepA();
  setState([] {});
}

Guide::~Guide() {
  // deactivate: the focused channel is remembered for the category's next guide.
  saveCurrentChannelToMemory();
  logI(QStringLiteral("deactivate() on GuideState Called"));
  if (subtitles_hidden_) {
    subtitles_hidden_ = false;
    if (state_.ports.notifySubtitleModel) state_.ports.notifySubtitleModel();
  }
  beginDispose();
  // The handler captures this guide, while the node belongs to the caller and can outlive it, so
  // the handler is taken off here.
  if (params_.focusNode) params_.focusNode->setOnKey(nullptr);
}

// A node given by the caller takes precedence; the guide's own node serves when there is none.
toolkit::FocusNode* Guide::activeFocusNode() const {
  return params_.focusNode ? params_.focusNode.data() : owned_focus_node_;
}

// A port that is not set counts as no home state. The guide then hides its children, paints a
// message in their place and ignores keys.
bool Guide::homeStateExists() const { return state_.ports.homeStateExists && state_.ports.homeStateExists(); }

void Guide::installKeyHandler() {
  auto handler = [this](toolkit::FocusNode&, const KeyEvent& event) {
    // Releases are dropped here, so handleKeyboard sees presses and repeats and has to tell just
    // those two apart.
    if (event.phase == KeyPhase::Up) return KeyResult::Ignored;
    if (!params_.interactive) {
      logI(QStringLiteral("Guide KeyboardListener: Ignoring event as guide is not interactive."));
      return KeyResult::Ignored;
    }
    return handleKeyboard(event);
  };
  // One node at a time carries the handler. When the caller supplies a node, the guide's own is
  // given an empty handler, so a key cannot be handled through both.
  owned_focus_node_->setOnKey(params_.focusNode ? toolkit::FocusNode::KeyHandler() : handler);
  if (params_.focusNode) params_.focusNode->setOnKey(handler);
}

void Guide::setParams(GuideParams params) {
  // The former parameters are kept for the comparisons below, which react to what changed and not
  // to each call.
  GuideParams old = std::move(params_);
  params_ = std::move(params);
  if (old.focusNode != params_.focusNode) {
    // The old node would otherwise go on sending its keys to this guide after the caller has
    // replaced it.
    if (old.focusNode) old.focusNode->setOnKey(nullptr);
    installKeyHandler();
  }
  if (!old.interactive && params_.interactive) {
    addPostFrameCallback([this] {
      if (auto* node = activeFocusNode()) node->requestFocus();
      if (!current_.isEmpty()) focus_model_->setData(current_, offset_minutes_);
    });
  }
  // Reacts to a new, non-empty start channel only. Passing the same one again, as an unrelated
  // parameter change does, leaves the user's present row and offset alone.
  if (params_.initialStreamId && !params_.initialStreamId->isEmpty() && params_.initialStreamId != old.initialStreamId) {
    addPostFrameCallback([this] {
      const QString initial = *params_.initialStreamId;
      const auto r = channels_.isEmpty() ? std::nullopt : resolveChannelIdFromInitial(initial, channels_);
      bool ok = false;
      const qint64 parsed = initial.toLongLong(&ok);
      setState([&] {
        // The id found among the loaded channels comes first, then the number read from the text,
        // then the text itself. Without a match "007" becomes "7", while "abc" stays "abc".
        current_ = r ? QString::number(*r) : (ok ? QString::number(parsed) : initial);
        offset_minutes_ = 0;
        initial_offset_applied_ = true;
      });
      focus_model_->setData(current_, offset_minutes_);
    });
  }
  setState([] {});
}

void Guide::guideRebuild(bool value) {
  rebuild_value_ = value;
  // False is stored and nothing more; true runs the same refresh as a moved grid start.
  if (value) gridStartChanged();
}

// The offset counts from the grid's start, so when that start moves, the same offset means another
// time. Each part that derives times from it is therefore refreshed, the pane by asking the
// catalogue again.
void Guide::gridStartChanged() {
  forgetNavigationWindowsOfAnOlderGuide();
  setState([] {});
  header_->refresh();
  now_line_->refresh();
  list_->gridStartChanged();
  pane_->refresh();
}

void Guide::followFocusModel() {
  // The list moves the window to the programme airing now; the guide's
  // header, stepping and now line follow the model it shares.
  if (focus_model_->currentChannelId.isEmpty()) return;
  // Stops the echo: after the guide itself has set the model, both sides already agree and no
  // further rebuild is requested.
  if (focus_model_->currentChannelId == current_ && focus_model_->offsetMinutes == offset_minutes_) return;
  // A negative offset would lie before the grid's start. The guide keeps its own offset at zero or
  // above and does not take such a value over.
  if (focus_model_->offsetMinutes < 0) return;
  setState([this] {
    current_ = focus_model_->currentChannelId;
    offset_minutes_ = focus_model_->offsetMinutes;
  });
}

void Guide::stepA() {
  if (!params_.initialStreamId || params_.initialStreamId->isEmpty()) return;
  // The start channel is put in place again only when the guide shows the provider that is current
  // in the window's globals.
  if (globals(context_).currentProviderName() != params_.providerName) return;
  addPostFrameCallback([this] {
    setState([this] { current_ = *params_.initialStreamId; });
    focus_model_->setData(current_, offset_minutes_);
  });
}

// ---- build ----

void Guide::rebuild() {
  // The order matters: this fills an empty current channel, the next call replaces one that the
  // loaded list does not contain, and pushInputs then gives the result to the children.
  setCurrentChannelId();
  focusAListedRow();
  const bool home = homeStateExists();
  for (QWidget* child : {video_, static_cast<QWidget*>(pane_), static_cast<QWidget*>(close_),
                         static_cast<QWidget*>(header_), static_cast<QWidget*>(now_line_)}) {
    child->setVisible(home);
  }
  // While the first or a further page loads, the list is hidden, which uncovers the progress arc
  // that paintEvent draws in the same area.
  list_->setVisible(home && !is_loading_);
  pushInputs();
  // Has to follow the visibility loop above, because in a very low window it hides the upper
  // widgets that the loop has just shown.
  layoutChildren();
  update();
}

void Guide::pushInputs() {
  // The upper region takes 30 percent of the height in compact mode and 35 otherwise. A 1000 pixel
  // high guide leaves 700 or 650 for the lower part, from which the header's height is taken for
  // the list. layoutChildren and paintEvent use the same shares, and all three must agree.
  const double top = height() * (params_.compactHeader ? 0.30 : 0.35);
  const QSizeF lower(width(), height() - top);
  GuideList::Inputs inputs;
  inputs.initialChannelId = current_;
  inputs.size = QSizeF(lower.width(), std::max(0.0, lower.height() - GuideHeader::kHeight));
  inputs.focusModel = focus_model_;
  inputs.categoryId = params_.providerCategoryId;
  inputs.providerName = params_.providerName;
  inputs.channels = channels_;
  inputs.hasMoreChannels = has_more_channels_;
  // The list keeps these closures, so they reach the guide through a guarded pointer and do
  // nothing, or answer at once, when it is gone.
  QPointer<Guide> self(this);
  inputs.onLoadMoreChannels = [self] { return self ? self->fetchMoreChannels() : Future<Done>::ready({}); };
  inputs.onChannelSelected = [self](const QString& id) {
    if (self) self->playChannel(id);
  };
  list_->setInputs(std::move(inputs));
  pane_->setInputs({current_, QSizeF(size()), focus_model_, &state_.channelInfoPaneUpdate, params_.compactHeader});
  header_->setOffsetMinutes(offset_minutes_);
  now_line_->setOffsetMinutes(offset_minutes_);
}

void Guide::layoutChildren() {
  const int w = width();
  const int h = height();
  const int top = static_cast<int>(h * (params_.compactHeader ? 0.30 : 0.35));
  // Below 10 pixels of height there is no useful upper region, so its widgets are hidden. A later
  // rebuild at a greater height shows them again.
  if (h < 10) {
    video_->hide();
    pane_->hide();
    close_->hide();
  } else {
    const int videoWidth = static_cast<int>(getRoughVideoWidth(QSizeF(w, h), params_.compactHeader,
                                                               globals(context_).aspectRatio()));
    // The preview's width is limited to the guide's, so the pane beside it starts no further right
    // than the edge and gets a width of zero at least.
    video_->setGeometry(0, 0, std::min(videoWidth, w), top);
    pane_->setGeometry(std::min(videoWidth, w), 0, std::max(0, w - videoWidth), top);
    close_->move(w - 6 - GuideCloseButton::kSize, 6);
    // The button lies over the pane's area, so it has to be above the pane to be seen and clicked.
    close_->raise();
  }
  header_->setGeometry(0, top, w, GuideHeader::kHeight);
  list_->setGeometry(0, top + GuideHeader::kHeight, w, std::max(0, h - top - GuideHeader::kHeight));
  // The now line covers header and list together and is raised above both.
  now_line_->setGeometry(0, top, w, std::max(0, h - top));
  now_line_->raise();
}

void Guide::resizeEvent(QResizeEvent* event) {
  toolkit::View::resizeEvent(event);
  // The rebuild passes the new size on to the list and the pane; the direct layout below moves the
  // children without waiting for it.
  setState([] {});
  layoutChildren();
}

void Guide::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const auto& theme = context_.theme().colors();
  if (!homeStateExists()) {
    painter.setPen(theme.textColor);
    painter.setFont(toolkit::textFont(14));
    painter.drawText(rect(), Qt::AlignCenter, kNoHomeState);
    return;
  }
  const int top = static_cast<int>(height() * (params_.compactHeader ? 0.30 : 0.35));
  QLinearGradient gradient(0, top, 0, height());
  gradient.setColorAt(0, theme.backgroundColor);
  gradient.setColorAt(1, theme.surfaceColor);
  painter.fillRect(QRect(0, top, width(), height() - top), gradient);
  const QRect body(0, top + GuideHeader::kHeight, width(), height() - top - GuideHeader::kHeight);
  painter.fillRect(body, QColor(0, 0, 0, 51));
  if (is_loading_) {
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(theme.primaryColor, 4, Qt::SolidLine, Qt::RoundCap));
    const QRectF arc(body.center().x() - 18, body.center().y() - 18, 36, 36);
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. This
    // starts at the top and runs 270 degrees clockwise, leaving the upper left quarter open.
    painter.drawArc(arc, 90 * 16, -270 * 16);
  }
}

// ---- channels ----

QString Guide::sortText() const {
  // Read anew for each request. Page offsets count rows in this order, so pages fit together as
  // long as the setting stays the same between them.
  return state_.ports.sortChannels && state_.ports.sortChannels() ? QStringLiteral("alpha") : QString();
}

void Guide::indexChannels(const QList<ChannelSummaryDto>& channels, bool clear) {
  if (clear) state_.catalogChannelByStreamId.clear();
  // The key is the same id text that the rows and current_ use, which lets programme stepping look
  // up the current channel directly. A channel whose key exists already replaces the earlier
  // entry.
  for (const auto& channel : channels) state_.catalogChannelByStreamId.insert(resolvedIdText(channel), channel);
  pane_->channelsIndexed();
}

void Guide::replaceChannels(const QList<ChannelSummaryDto>& channels) {
  channels_.clear();
  // The id set must be emptied together with the list, or appendPage would take the new channels
  // for duplicates and drop them.
  channel_ids_.clear();
  appendPage(channels);
  // appendPage has already added these channels to the window's index; this second pass clears it
  // first, so entries of an earlier list do not remain.
  indexChannels(channels_, true);
}

void Guide::appendPage(const QList<ChannelSummaryDto>& page) {
  QList<ChannelSummaryDto> added;
  for (const auto& channel : page) {
    const QString id = resolvedIdText(channel);
    // Duplicates are dropped by id, within a page as well as against earlier pages. With 3 already
    // listed, a page of 1, 2, 2, 3 adds 1 and 2, and just those are indexed.
    if (channel_ids_.contains(id)) continue;
    channel_ids_.insert(id);
    channels_.append(channel);
    added.append(channel);
  }
  indexChannels(added, false);
}

// The flag goes through to channelMatches. Checks of the focused row pass false, while the
// searches for a wanted channel pass true.
bool Guide::anyChannelMatches(const QList<ChannelSummaryDto>& channels, const QString& id, bool byRecordId) const {
  return std::any_of(channels.begin(), channels.end(),
                     [&](const ChannelSummaryDto& channel) { return channelMatches(channel, id, byRecordId); });
}

void Guide::loadCategoryChannels() {
  // A load that is running or has succeeded is not repeated. A failed one leaves channels_loaded_
  // false, so this test would let another call try again.
  if (is_loading_ || channels_loaded_) return;
  if (isFavouritesGuide()) return loadFavouriteChannels();
  if (!params_.categoryId || *params_.categoryId < 0) return;
  const qint64 categoryId = *params_.categoryId;
  // A hit also makes this category the most recently used one, and the guide is filled without a
  // request.
  auto cached = state_.categoryCache.get(categoryId);
  if (cached) {
    replaceChannels(*cached);
    channels_loaded_ = true;
    // The cache does not store whether more pages exist, so it is judged by length: a list shorter
    // than one first page must have been the whole category.
    has_more_channels_ = channels_.size() >= kFirstPageSize;
    // With no channel chosen yet, the cached focus comes first and the playing channel second. The
    // first load from the catalogue below tries them the other way round.
    if (current_.isEmpty()) {
      const auto focused = state_.categoryCache.getLastFocusedChannel(categoryId);
      if (focused && !focused->isEmpty()) {
        current_ = *focused;
        focus_model_->setData(current_, offset_minutes_);
      }
    }
    const auto playing = playingLiveChannelOf(context_, params_.providerName);
    if (current_.isEmpty() && playing) {
      const auto r = resolveChannelIdFromInitial(*playing, channels_);
      if (r) {
        current_ = QString::number(*r);
        focus_model_->setData(current_, offset_minutes_);
      }
    }
    // The wanted channel is not among the loaded rows, but more pages exist, so it may be further
    // down; the search loads pages until it turns up or a limit is reached.
    if (!current_.isEmpty() && !channels_.isEmpty() && !anyChannelMatches(channels_, current_, false) &&
        has_more_channels_) {
      findWantedChannel(current_);
    }
    return;
  }
  GuideCatalog* catalog = state_.ports.catalog ? state_.ports.catalog() : nullptr;
  if (!catalog) return;
  setState([this] { is_loading_ = true; });
  catalog->fetchChannelPage(categoryId, kFirstPageSize, 0, sortText())
      .then(
          this,
          [this, categoryId](const QList<ChannelSummaryDto>& page) {
            replaceChannels(page);
            channels_loaded_ = true;
            has_more_channels_ = page.size() >= kFirstPageSize;
            const auto playing = playingLiveChannelOf(context_, params_.providerName);
            if (current_.isEmpty() && !page.isEmpty() && playing) {
              const auto r = resolveChannelIdFromInitial(*playing, page);
              if (r) {
                current_ = QString::number(*r);
                focus_model_->setData(current_, offset_minutes_);
              }
            }
            if (current_.isEmpty() && !page.isEmpty()) {
              const QString remembered = state_.lastFocusedChannelByCategory.value(categoryKey());
              if (!remembered.isEmpty()) {
                current_ = remembered;
                focus_model_->setData(current_, offset_minutes_);
              }
            }
            // Stored after the current channel has been settled, so the entry holds the right
            // focus. If the search below succeeds, it stores the longer list over this one.
            state_.categoryCache.put(categoryId, page, current_, context_.clock().epochMillis());
            if (!current_.isEmpty() && !channels_.isEmpty() && !anyChannelMatches(channels_, current_, false) &&
                has_more_channels_) {
              findWantedChannel(current_);
            }
            setState([this] { is_loading_ = false; });
          },
          [this](const toolkit::FutureError& error) {
            logE(QStringLiteral("[GUIDE_LOAD] _loadCategoryChannels failed: ") + QString::fromStdString(error.message));
            setState([this] { is_loading_ = false; });
          });
}

// The favourites are one short list of channels from any provider: all of
// it at once, no further pages, the row of the playing channel focused.
void Guide::loadFavouriteChannels() {
  GuideCatalog* catalog = state_.ports.catalog ? state_.ports.catalog() : nullptr;
  const auto favourites = state_.ports.favourites ? state_.ports.favourites() : QList<catalog::XChannelHistory>{};
  // Set before the early return too, so that the list does not ask for further pages of
  // favourites.
  has_more_channels_ = false;
  if (!catalog || favourites.isEmpty()) {
    channels_loaded_ = true;
    return;
  }
  setState([this] { is_loading_ = true; });
  catalog->favouriteChannels(favourites).then(this, [this](const QList<ChannelSummaryDto>& rows) {
    // Rows with id 0 are built from the favourite's own data, because the catalogue had no match
    // for them.
    const auto known = std::count_if(rows.begin(), rows.end(), [](const ChannelSummaryDto& row) { return row.id != 0; });
    logI(QStringLiteral("[GUIDE_LOAD] Favorites: %1 channels, %2 found in the catalogue").arg(rows.size()).arg(known));
    replaceChannels(rows);
    channels_loaded_ = true;
    const auto playing = playingLiveChannelOf(context_, QString());
    if (current_.isEmpty() && playing) {
      if (const auto r = resolveChannelIdFromInitial(*playing, rows)) current_ = QString::number(*r);
    }
    if (!current_.isEmpty()) focus_model_->setData(current_, offset_minutes_);
    setState([this] { is_loading_ = false; });
  });
}

// The caller must have checked that a category id and a catalogue exist, as both are used here
// without a test.
Future<QList<ChannelSummaryDto>> Guide::requestPage(int limit, bool extendedSearch) {
  GuideCatalog* catalog = state_.ports.catalog ? state_.ports.catalog() : nullptr;
  const qint64 categoryId = *params_.categoryId;
  // The number of rows loaded so far is where the next page starts: with 300 rows the request
  // begins at offset 300.
  const int offset = static_cast<int>(channels_.size());
  auto page = extendedSearch ? catalog->getChannels(categoryId, limit, offset, sortText())
                             : catalog->fetchChannelPage(categoryId, limit, offset, sortText());
  // One guard for both: a page in flight is never asked again by the other.
  Promise<Done> done;
  // Holds a future for as long as the request runs. fetchMoreChannels returns it and searchStep
  // waits on it, in place of sending a request for the same offset.
  paging_ = done.future();
  QPointer<Guide> self(this);
  // Works without a context object and checks the guide by guarded pointer, so those waiting on
  // the future are answered even if the guide has gone. Success and failure both clear the guard;
  // otherwise paging would stop for good after one error.
  page.then(
      nullptr,
      [self, done](const QList<ChannelSummaryDto>&) {
        if (self) self->paging_.reset();
        done.complete({});
      },
      [self, done](const toolkit::FutureError&) {
        if (self) self->paging_.reset();
        done.complete({});
      });
  return page;
}

Future<Done> Guide::fetchMoreChannels() {
  if (is_loading_ || !has_more_channels_ || !params_.categoryId || *params_.categoryId < 0) {
    return Future<Done>::ready({});
  }
  // Tested here because requestPage uses the catalogue without a check of its own.
  if (!state_.ports.catalog || !state_.ports.catalog()) return Future<Done>::ready({});
  // Joins a page that a channel search has already requested; its rows are added by that search.
  if (paging_) return *paging_;
  setState([this] { is_loading_ = true; });
  const qint64 categoryId = *params_.categoryId;
  Promise<Done> finished;
  requestPage(kPageSize, false)
      .then(
          this,
          [this, categoryId, finished](const QList<ChannelSummaryDto>& page) {
            setState([&] {
              if (page.isEmpty()) {
                has_more_channels_ = false;
                return;
              }
              appendPage(page);
              // A page shorter than requested is the last one. An empty page ends paging as well,
              // which covers a category whose length is an exact multiple of the page size.
              if (page.size() < kPageSize) has_more_channels_ = false;
              // Stores the whole list and not just this page, since the next guide of the category
              // starts from the cached list.
              state_.categoryCache.put(categoryId, channels_, current_, context_.clock().epochMillis());
            });
            setState([this] { is_loading_ = false; });
            finished.complete({});
          },
          [this, finished](const toolkit::FutureError& error) {
            logE(QStringLiteral("[GUIDE_FETCH_MORE] Error fetching more channels: ") +
                 QString::fromStdString(error.message));
            setState([this] { is_loading_ = false; });
            // A failure also completes normally, so the list is not left waiting.
            // has_more_channels_ stays true and the same page can be requested again.
            finished.complete({});
          });
  return finished.future();
}

// Looks in the cheapest place first: the loaded rows, then the cached list, which replaces the
// rows when it holds the channel, and finally page by page through the catalogue. The answer is
// true just when the rows contain the channel.
Future<bool> Guide::fetchUntilChannelFound(const QString& id) {
  if (id.isEmpty()) return Future<bool>::ready(false);
  if (!channels_.isEmpty() && anyChannelMatches(channels_, id, true)) return Future<bool>::ready(true);
  if (params_.categoryId) {
    auto cached = state_.categoryCache.get(*params_.categoryId);
    if (cached && anyChannelMatches(*cached, id, true)) {
      replaceChannels(*cached);
      return Future<bool>::ready(true);
    }
  }
  if (!has_more_channels_ || !params_.categoryId || !state_.ports.catalog || !state_.ports.catalog()) {
    return Future<bool>::ready(false);
  }
  Promise<bool> promise;
  // The checks above also cover the category id, which each step of the search uses without
  // testing it.
  searchStep(id, 0, promise);
  return promise.future();
}

// One step loads one page and calls itself for the next. It ends when the channel is found, the
// category is exhausted, a request fails, or the limit on pages or rows is reached; in all but the
// first case the promise gets false.
void Guide::searchStep(const QString& id, int pagesDone, Promise<bool> promise) {
  if (!isMounted() || pagesDone >= kSearchPages || !has_more_channels_ || !state_.ports.catalog ||
      !state_.ports.catalog()) {
    promise.complete(false);
    return;
  }
  if (paging_) {
    // Another page is on its way; look at the list once it has landed.
    paging_->then(this, [this, id, pagesDone, promise](const Done&) {
      if (anyChannelMatches(channels_, id, true)) {
        promise.complete(true);
        return;
      }
      // Waiting for someone else's page does not count towards the page limit, so pagesDone is
      // passed on unchanged.
      searchStep(id, pagesDone, promise);
    });
    return;
  }
  const qint64 categoryId = *params_.categoryId;
  requestPage(kPageSize, true)
      .then(
          this,
          [this, id, pagesDone, promise, categoryId](const QList<ChannelSummaryDto>& page) {
            if (page.isEmpty()) {
              has_more_channels_ = false;
              promise.complete(false);
              return;
            }
            appendPage(page);
            if (page.size() < kPageSize) has_more_channels_ = false;
            if (anyChannelMatches(channels_, id, true)) {
              // The longer list is cached once the channel has been found, so the next guide of
              // this category finds it without searching.
              state_.categoryCache.put(categoryId, channels_, current_, context_.clock().epochMillis());
              promise.complete(true);
              return;
            }
            if (channels_.size() >= kSearchLimit) {
              logW(QStringLiteral("[GUIDE_FETCH_UNTIL]   Safety limit reached (1000 channels), stopping search"));
              promise.complete(false);
              return;
            }
            searchStep(id, pagesDone + 1, promise);
          },
          [promise](const toolkit::FutureError& error) {
            logE(QStringLiteral("[GUIDE_FETCH_UNTIL]   Error fetching page: ") + QString::fromStdString(error.message));
            promise.complete(false);
          });
}

void Guide::findWantedChannel(const QString& wanted) {
  // While this is above zero, focusAListedRow leaves the missing channel alone and does not jump
  // to another row. It is a counter because searches can overlap, and the first to end must not
  // lift the hold for the rest.
  ++finding_wanted_;
  fetchUntilChannelFound(wanted).then(this, [this, wanted](const bool& found) {
    --finding_wanted_;
    if (!found) logW(QStringLiteral("[GUIDE_LOAD]   Could not find channel '") + wanted + "' after extended fetch");
    // The rebuild lets focusAListedRow look again: a channel that was found keeps the focus, one
    // that was not gives way to a listed row.
    setState([] {});
  });
}

void Guide::focusAListedRow() {
  // An id from elsewhere (another provider's playing channel, a category's
  // remembered row that left it) would leave no row focused and make select
  // play something the list does not show.
  if (!channels_loaded_ || channels_.isEmpty() || finding_wanted_ > 0) return;
  if (!current_.isEmpty() && anyChannelMatches(channels_, current_, false)) return;
  // The first row is the fallback; the playing channel's row is preferred when the list contains
  // it.
  QString chosen = resolvedIdText(channels_.first());
  if (const auto playing = playingLiveChannelOf(context_, params_.providerName)) {
    for (const auto& channel : channels_) {
      if (channelMatches(channel, *playing, false)) {
        chosen = resolvedIdText(channel);
        break;
      }
    }
  }
  current_ = chosen;
  offset_minutes_ = 0;
  QPointer<Guide> self(this);
  // Deferred because this runs inside a rebuild, and setting the model notifies its listeners,
  // among them the pane, which starts a refresh of its own.
  addPostFrameCallback([self] {
    if (self) self->focus_model_->setData(self->current_, self->offset_minutes_);
  });
}

void Guide::setCurrentChannelId() {
  // Fills just an empty id, in this order: the given start channel, the one remembered for the
  // category, the playing one, the first row. With none of these it stays empty, and a later
  // rebuild tries again.
  if (!current_.isEmpty()) return;
  if (params_.initialStreamId && !params_.initialStreamId->isEmpty()) {
    current_ = *params_.initialStreamId;
    return;
  }
  const QString remembered = state_.lastFocusedChannelByCategory.value(categoryKey());
  if (!remembered.isEmpty()) {
    current_ = remembered;
    return;
  }
  if (const auto playing = playingLiveChannelOf(context_, params_.providerName)) {
    current_ = *playing;
    return;
  }
  if (!channels_.isEmpty()) current_ = resolvedIdText(channels_.first());
}

void Guide::saveCurrentChannelToMemory() {
  if (current_.isEmpty()) return;
  state_.lastFocusedChannelByCategory.insert(categoryKey(), current_);
  // The window's map remembers the focus for each kind of guide. The cache entry is updated only
  // for a real category id, and a category that has dropped out of the cache is not brought back.
  if (params_.categoryId && *params_.categoryId >= 0) {
    state_.categoryCache.updateLastFocusedChannel(*params_.categoryId, current_);
  }
}

// ---- keys ----

KeyResult Guide::handleKeyboard(const KeyEvent& event) {
  if (!homeStateExists()) {
    logI(QStringLiteral("handleKeyboard: MyHomePageState is null, ignoring key event."));
    return KeyResult::Ignored;
  }
  // Comes before the row handling, so leaving works with an empty list as well. Repeats are
  // claimed but do nothing.
  if (toolkit::isBackKey(event.key)) {
    // A held back leaves once.
    if (event.phase == KeyPhase::Down) {
      logI(QStringLiteral("escape"));
      if (params_.onExitToList) params_.onExitToList();
    }
    return KeyResult::Handled;
  }
  const auto& rows = state_.displayedChannelList();
  switch (event.key) {
    case Qt::Key_Up: {
      if (rows.isEmpty()) return KeyResult::Handled;
      const int i = state_.displayedRowOf(current_);
      // On row 0 nothing moves, yet the key is still claimed. A current channel that is not
      // displayed gives -1, and Up then enters the list at the top, as Down does.
      if (i > 0) moveToRow(i - 1);
      else if (i == -1) moveToRow(0);
      return KeyResult::Handled;
    }
    case Qt::Key_Down: {
      if (rows.isEmpty()) return KeyResult::Handled;
      const int i = state_.displayedRowOf(current_);
      if (i == -1 || current_.isEmpty()) moveToRow(0);
      else if (i < rows.size() - 1) moveToRow(i + 1);
      return KeyResult::Handled;
    }
    case Qt::Key_Left:
      // Left goes back through the programmes until the offset is 0; the next press leaves for the
      // list on the left.
      if (offset_minutes_ > 0) {
        stepGuideOffsetByProgram(-1);
      } else if (params_.onExitToList) {
        params_.onExitToList();
      }
      return KeyResult::Handled;
    case Qt::Key_Right:
      stepGuideOffsetByProgram(+1);
      return KeyResult::Handled;
    default:
      break;
  }
  if (toolkit::isSelectKeyEvent(event)) {
    // Key-repeat of a held select would start the channel again and again.
    // Only a row the list shows focused; an id from elsewhere plays nothing.
    if (event.phase == KeyPhase::Down && anyChannelMatches(channels_, current_, false)) playChannel(current_);
    return KeyResult::Handled;
  }
  return KeyResult::Ignored;
}

void Guide::moveToRow(int index) {
  // The index must be a valid displayed row, which the key handling has checked. The id is copied
  // out before the rebuild, which may change the displayed list.
  const QString id = QString::number(state_.displayedChannelList()[index].streamId);
  // A rebuild, so every part showing the current channel follows it (the
  // rows keep their pictures unless what they show changed).
  setState([this, id] {
    current_ = id;
    offset_minutes_ = 0;
  });
  // Set after the guide's own fields, so followFocusModel finds both sides equal and returns.
  focus_model_->setCurrentChannel(id, 0);
}

void Guide::stepGuideOffsetByProgram(int direction) {
  if (direction == 0) return;
  QPointer<Guide> self(this);
  // Queued, so the step runs after the present key event has been dealt with, with the offset as
  // it is then. The programme lookup may take longer still, hence the guarded pointer at both
  // stages.
  QMetaObject::invokeMethod(
      this,
      [self, direction] {
        if (!self) return;
        self->computeProgramOffsetMinutes(direction).then(self, [self, direction](const std::optional<int>& computed) {
          if (!self) return;
          const int old = self->offset_minutes_;
          int target = computed.value_or(old);
          // Without a programme to go to, or with one that leaves the offset where it is, a fixed
          // step is taken. At offset 0 a step to the left gives max(0, negative), which is 0
          // again, and the next line returns.
          if (!computed || target == old) target = std::max(0, old + kFallbackStepMinutes * direction);
          if (target == old) return;
          self->setState([&] { self->offset_minutes_ = target; });
          self->focus_model_->setCurrentChannel(self->current_, target);
        });
      },
      Qt::QueuedConnection);
}

Future<std::optional<int>> Guide::computeProgramOffsetMinutes(int direction) {
  using Result = std::optional<int>;
  if (current_.isEmpty()) return Future<Result>::ready(std::nullopt);
  auto found = state_.catalogChannelByStreamId.constFind(current_);
  if (found == state_.catalogChannelByStreamId.constEnd()) return Future<Result>::ready(std::nullopt);
  const QString epgId = found->epgChannelId.value_or(QString());
  if (epgId.isEmpty() || !state_.ports.catalog || !state_.ports.catalog()) return Future<Result>::ready(std::nullopt);
  const QDateTime g = getFirstGuideDateTime(guideNow(context_));
  const QDateTime t = g.addSecs(qint64(offset_minutes_) * 60);
  // Six hours on each side of the present position leave room for the neighbours of a long
  // programme.
  return fetchEpgWindowForNavigation(epgId, t.addSecs(-6 * 3600), t.addSecs(6 * 3600))
      .map([g, t, direction](const QList<EpgEventDto>& fetched) -> Result {
        if (fetched.isEmpty()) return std::nullopt;
        const QList<EpgEventDto> events = sortedByStart(fetched);
        int j = -1;
        for (int i = 0; i < events.size(); ++i) {
          // With the grid starting at 20:00 and an offset of 30, t is 20:30, and a programme from
          // 20:00 to 21:00 is the current one. If programmes overlap, the one that starts first is
          // taken.
          if (events[i].start <= t && t < events[i].end) {
            j = i;
            break;
          }
        }
        std::optional<QDateTime> chosen;
        // Going left first reaches the start of the current programme: from 20:30 back to 20:00.
        // Standing exactly on a start, it goes to the programme before. In a gap it takes the
        // latest start before t.
        if (direction < 1) {
          if (j == -1) {
            for (const auto& event : events) {
              if (event.start < t) chosen = event.start;
            }
          } else if (events[j].start == t && j > 0) {
            chosen = events[j - 1].start;
          } else {
            chosen = events[j].start;
          }
        } else {
          // Going right takes the next programme's start, so 20:30 leads to 21:00 and an offset of
          // 60. In a gap, or on the last programme, it looks for any later start; finding none
          // gives no result, and the caller takes its fixed step.
          if (j == -1 || j == events.size() - 1) {
            for (const auto& event : events) {
              if (event.start > t) {
                chosen = event.start;
                break;
              }
            }
          } else {
            chosen = events[j + 1].start;
          }
        }
        if (!chosen) return std::nullopt;
        const qint64 minutes = g.msecsTo(*chosen) / 60000;
        // A programme that began before the grid, say at 19:45 with a grid from 20:00, would give
        // -15 and is held at 0.
        return static_cast<int>(std::max<qint64>(0, minutes));
      });
}

void Guide::forgetNavigationWindowsOfAnOlderGuide() {
  // Cached windows hold programmes of one generation of guide data. When the window's counter has
  // moved on they are dropped together, and the order list with them, so the two stay in step.
  if (epg_windows_generation_ == state_.epgGeneration()) return;
  epg_windows_.clear();
  epg_window_order_.clear();
  epg_windows_generation_ = state_.epgGeneration();
}

// Keeps one window per guide id, the least recently used leaving first. The result may reach
// beyond the span asked for, since a covering window is returned whole; the caller searches it by
// time.
Future<QList<EpgEventDto>> Guide::fetchEpgWindowForNavigation(const QString& id, const QDateTime& from,
                                                              const QDateTime& to) {
  forgetNavigationWindowsOfAnOlderGuide();
  auto cached = epg_windows_.constFind(id);
  // The whole span must be covered. A window held for 14:00 to 02:00 does not cover 14:30 to
  // 02:30, so a half hour's step to the right sends a new request, whose answer replaces it.
  if (cached != epg_windows_.constEnd() && cached->covers(from, to)) {
    epg_window_order_.removeAll(id);
    epg_window_order_.append(id);
    return Future<QList<EpgEventDto>>::ready(cached->events);
  }
  GuideCatalog* catalog = state_.ports.catalog ? state_.ports.catalog() : nullptr;
  if (!catalog) return Future<QList<EpgEventDto>>::ready({});
  Promise<QList<EpgEventDto>> promise;
  QPointer<Guide> self(this);
  const quint64 generation = state_.epgGeneration();
  catalog->fetchEpgWindowByEpgChannelId(id, from, to)
      .then(
          nullptr,
          [self, promise, id, from, to, generation](const QList<EpgEventDto>& events) {
            const auto sorted = sortedByStart(events);
            // An answer requested under older guide data still goes to its caller but is not
            // cached, as it would otherwise pass for current data.
            if (self && generation == self->state_.epgGeneration()) {
              self->epg_windows_.insert(id, {from, to, sorted});
              self->epg_window_order_.removeAll(id);
              self->epg_window_order_.append(id);
              while (self->epg_windows_.size() > kNavigationCapacity && !self->epg_window_order_.isEmpty()) {
                self->epg_windows_.remove(self->epg_window_order_.takeFirst());
              }
            }
            promise.complete(sorted);
          },
          [promise](const toolkit::FutureError& error) {
            logI(QStringLiteral("GuideState: Error fetching EPG for navigation: ") +
                 QString::fromStdString(error.message));
            // A failure gives an empty list, which computeProgramOffsetMinutes turns into no
            // result, so the key still moves the grid by the fixed step.
            promise.complete({});
          });
  return promise.future();
}

// ---- playing ----

void Guide::playChannel(const QString& id) {
  if (!params_.interactive) return;
  auto& ports = state_.ports;
  // Ports that are not set are skipped one by one. The windows are closed last, after the channel
  // has been handed to playback.
  if (ports.setRestoreGuideExpanded) ports.setRestoreGuideExpanded(true);
  if (ports.resizeVLCFull) ports.resizeVLCFull();
  launchVideoFromStreamId(id);
  if (homeStateExists() && ports.closeWindowsAndShowVideo) ports.closeWindowsAndShowVideo();
}

void Guide::launchVideoFromStreamId(const QString& id) {
  current_ = id;
  // Saved before the lookup, so the channel is remembered for this category even when it cannot be
  // resolved or there is no playback.
  saveCurrentChannelToMemory();
  const auto info = getChannelFromStreamId(context_, id);
  if (!info) {
    logW(QStringLiteral("[GUIDE_LAUNCH]   Could not find ExtendedChannelInfo for id='") + id + "'");
    return;
  }
  if (!state_.ports.launchVideo) {
    logW(QStringLiteral("[GUIDE_LAUNCH]   No playback for id='") + id + "'");
    return;
  }
  state_.ports.launchVideo(info->providerName, info->channel, info->category);
}

}  // namespace app::guide
