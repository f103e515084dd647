/*
 * Shows the channels of one category and turns each toggle into an edit of a map shared with the
 * caller. The constructor wires the list, its focus node and the key handler, then starts the
 * load, whose answer arrives later and fills channels_. hidden_ids_ is the working list for this
 * one category: it is copied from the shared map once before loading and written back whole after
 * each toggle. State changes go through setState(), and rebuild() keeps the list's row count equal
 * to channels_. closePage() hands changed_ to the route as its result.
 */
#include "filters/channel_filter_page.h"

#include <algorithm>

#include <QPainter>

#include "catalog/catalog_client.h"
#include "catalog/catalog_service.h"
#include "catalog/catalog_window.h"
#include "filters/filter_paint.h"
#include "focus/focus_node.h"
#include "focus/key_event.h"
#include "lists/positioned_list.h"
#include "lists/scroll_controller.h"
#include "navigator/navigator.h"
#include "navigator/route.h"
#include "state/globals.h"
#include "theme/fonts.h"
#include "utils/bidi_isolate.h"
#include "utils/logger.h"
#include "window_context/window_context.h"

namespace app {

namespace {
// Used by both resizeEvent() and paintEvent(), so the list begins exactly where the painted title
// band ends.
constexpr int kTitleHeight = 64;
constexpr int kRowHeight = 56;
constexpr int kMaxChannels = 1000;
}  // namespace

// hiddenChannels may be null: the load then starts with nothing hidden, and toggles change this
// page alone.
ChannelFilterPage::ChannelFilterPage(toolkit::WindowContext& context, QString providerCategoryId,
                                     QString categoryName, qint64 categoryId, qint64 channelCount,
                                     std::shared_ptr<HiddenChannelMap> hiddenChannels, QWidget* parent)
    : toolkit::View(parent),
      context_(context),
      provider_category_id_(std::move(providerCategoryId)),
      category_name_(std::move(categoryName)),
      category_id_(categoryId),
      channel_count_(channelCount),
      hidden_(std::move(hiddenChannels)) {
  setObjectName("ChannelFilterPage");
  scroll_ = new toolkit::ScrollController(context.clock(), context.animations(), 0, this);
  list_ = new toolkit::PositionedList(scroll_, this);
  list_->setObjectName("ChannelList");
  node_ = new toolkit::FocusNode(list_, "ChannelList");
  node_->setAutofocus(true);
  // The row painter marks the selection only while the node has the focus, so gaining or losing it
  // needs a repaint.
  connect(node_, &toolkit::FocusNode::focusChanged, this, [this](bool) { list_->update(); });
  list_->setRowPainter([this](QPainter& p, const QRect& r, int index, int) {
    // The list's row count dates from the last rebuild(), so an index is checked against channels_
    // before use.
    if (index >= channels_.size()) return;
    const FilterChannelRow& row = channels_[index];
    const bool selected = index == selected_ && node_->hasFocus();
    paintFilterRow(p, r, hidden_ids_.contains(row.streamId) ? FilterMark::hidden : FilterMark::visible, row.name,
                   {}, selected, false);
  });
  // A click toggles the row under the pointer but leaves selected_ where it was.
  connect(list_, &toolkit::PositionedList::rowClicked, this, [this](int index) { _toggleChannelVisibility(index); });
  node_->setOnKey([this](toolkit::FocusNode&, const toolkit::KeyEvent& event) {
    if (event.phase != toolkit::KeyPhase::Down) return toolkit::KeyResult::Ignored;
    if (toolkit::isBackKey(event.key)) {
      closePage();
      return toolkit::KeyResult::Handled;
    }
    if (event.key == Qt::Key_Down || event.key == Qt::Key_Up) {
      // moveSelection() must not run on an empty list, because its clamp would get an upper bound
      // of -1.
      if (channels_.isEmpty()) return toolkit::KeyResult::Ignored;
      moveSelection(event.key == Qt::Key_Down ? 1 : -1);
      return toolkit::KeyResult::Handled;
    }
    // The select set of every screen, not just space and enter.
    if (toolkit::isSelectKeyEvent(event)) {
      if (!channels_.isEmpty()) _toggleChannelVisibility(selected_);
      return toolkit::KeyResult::Handled;
    }
    return toolkit::KeyResult::Ignored;
  });
  _loadChannelsAndFocus();
}

void ChannelFilterPage::_loadChannelsAndFocus() {
  hidden_ids_ = hidden_ ? hidden_->value(provider_category_id_) : QList<qint64>{};
  // The load and the frame callback can both finish after the page is gone, so each of them checks
  // this pointer before touching a member.
  QPointer<ChannelFilterPage> self(this);
  auto focusList = [self] {
    if (!self) return;
    self->addPostFrameCallback([self] {
      if (!self) return;
      self->node_->requestFocus();
      logI("ChannelFilter: Requested focus on channel list");
      self->setState([] {});
    });
  };
  // Without a catalogue client the page counts as loaded with no rows and still takes the focus,
  // so that the back key reaches it.
  if (!globals(context_).catalog || !globals(context_).catalog->client()) {
    loaded_ = true;
    focusList();
    return;
  }
  // Asks for no more rows than the category holds, up to the limit: a count of 250 asks for 250,
  // 5000 asks for 1000, and an unknown count of 0 or less also asks for 1000.
  const int pageSize = channel_count_ > 0 ? static_cast<int>(std::min<qint64>(channel_count_, kMaxChannels))
                                          : kMaxChannels;
  catalog::CatalogFilter filter;
  filter.includeAdult = true;
  filter.includeHidden = true;
  filter.sort = globals(context_).catalog->service().sortChannels() ? QStringLiteral("alpha") : QString();
  catalog::CatalogClient::instance(context_)
      .getChannels(category_id_, pageSize, 0, filter)
      .then(this, [self, focusList](const catalog::CatalogResult<QList<catalog::ChannelSummaryDto>>& result) {
        if (!self) return;
        // A failed read leaves the list empty, but the page is still marked as loaded and focused
        // below.
        if (result.hasValue()) {
          for (const catalog::ChannelSummaryDto& channel : result.value()) {
            self->channels_.append({channel.name, channel.sourceStreamId});
          }
        }
        self->loaded_ = true;
        self->setState([] {});
        focusList();
      });
}

void ChannelFilterPage::_toggleChannelVisibility(int index) {
  if (index < 0 || index >= channels_.size()) return;
  const qint64 id = channels_[index].streamId;
  if (hidden_ids_.contains(id)) {
    hidden_ids_.removeOne(id);
  } else {
    hidden_ids_.append(id);
  }
  // Replaces the category's whole entry. Showing the last hidden channel leaves an empty list
  // under the key rather than removing it, and the caller's counts and comparisons treat that like
  // a missing key.
  if (hidden_) hidden_->insert(provider_category_id_, hidden_ids_);
  changed_ = true;
  setState([] {});
}

void ChannelFilterPage::moveSelection(int step) {
  const int next = std::clamp(selected_ + step, 0, static_cast<int>(channels_.size()) - 1);
  // At either end the clamp returns the same index: with three rows, Down on index 2 stays at 2
  // and causes no repaint or scrolling.
  if (next == selected_) return;
  selected_ = next;
  setState([] {});
  list_->scrollToIndex(selected_, 0.5, toolkit::Millis(200));
  logI(QString("ChannelFilter: Item %1 - _selectedIndexCh=%1, hasFocus=%2, isSelected=true")
           .arg(selected_)
           .arg(node_->hasFocus() ? "true" : "false"));
}

void ChannelFilterPage::closePage() {
  toolkit::Navigator& navigator = context_.navigator();
  // Looks for its own route by content, so the right one goes even if another lies on top. It
  // returns straight after the removal instead of walking on.
  for (toolkit::Route* route : navigator.routes()) {
    if (route->content() == this) {
      navigator.removeRoute(route, changed_);
      return;
    }
  }
}

void ChannelFilterPage::rebuild() {
  std::vector<int> kinds(static_cast<std::size_t>(channels_.size()), 0);
  // Rows are set again only when their number changes; a toggle needs just the repaint below. All
  // rows are of kind 0, which has the one height kRowHeight.
  if (list_->itemCount() != channels_.size()) list_->setRows(std::move(kinds), {{0, kRowHeight}});
  list_->update();
  update();
}

void ChannelFilterPage::resizeEvent(QResizeEvent*) {
  // A window lower than the title band gives the list a height of zero instead of a negative one.
  list_->setGeometry(0, kTitleHeight, width(), std::max(0, height() - kTitleHeight));
}

void ChannelFilterPage::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor(18, 22, 28));
  p.fillRect(QRect(0, 0, width(), kTitleHeight), QColor(0, 0, 0, 120));
  p.setPen(Qt::white);
  p.setFont(toolkit::textFont(20, QFont::Bold));
  p.drawText(QRect(24, 0, width() - 48, kTitleHeight), Qt::AlignVCenter | Qt::AlignLeft,
             QString::fromUtf8("Filter \u2013 ") + isolatedText(category_name_));
}

}  // namespace app
