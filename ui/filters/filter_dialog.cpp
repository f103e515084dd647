/*
 * Edits which categories of a provider, and which single channels of its live ones, are hidden, on
 * a working copy that reaches the catalogue only on save. Loading reads the categories kind by
 * kind, then the filters, and keeps a second snapshot of them. Toggles and the channel page change
 * the working copy and set has_changes_. The back keys, the Close button and pop attempts all end
 * in _handleBackPressed(), which closes at once or asks whether to save or discard. Saving lays
 * the difference from the snapshot over the filters as they stand then; discarding restores the
 * snapshot. busy_ blocks further close attempts while a question or a save is pending.
 */
#include "filters/filter_dialog.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include <QJsonArray>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "catalog/catalog_bootstrap.h"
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
#include "utils/toasts.h"
#include "widgets/dialog_frame.h"
#include "window_context/window_context.h"

namespace app {

namespace {

constexpr int kRowHeight = 60;

// The result is independent of the source, so the snapshot and the working map can hold the same
// content without one following the other's edits.
HiddenChannelMap cloneChannelMap(const HiddenChannelMap& map) {
  HiddenChannelMap copy;
  for (auto it = map.begin(); it != map.end(); ++it) copy.insert(it.key(), QList<qint64>(it.value()));
  return copy;
}

// Gives a key readable text for the log messages.
QString keyName(int key) { return QKeySequence(key).toString(); }

}  // namespace

// Builds the dialog with two focus stops, the list and the Close button, inside one scope. The
// list's own handler has no case for back and returns Ignored; the scope's handler is the one that
// acts on it.
FilterDialog::FilterDialog(toolkit::WindowContext& context, QString providerName, QWidget* parent)
    : toolkit::View(parent), context_(context), provider_(std::move(providerName)) {
  setObjectName("FilterDialog");
  auto* root = new toolkit::FocusScope(this, "FilterDialog");
  root->setOnKey([this](toolkit::FocusNode&, const toolkit::KeyEvent& event) {
    if (event.phase != toolkit::KeyPhase::Down || !toolkit::isBackKey(event.key)) return toolkit::KeyResult::Ignored;
    _handleBackPressed();
    return toolkit::KeyResult::Handled;
  });
  box_ = new QWidget(this);
  box_->setObjectName("FilterBox");
  auto* column = new QVBoxLayout(box_);
  // The top margin of 64 leaves room for the title, which paintEvent() draws in the first 60
  // pixels of the box.
  column->setContentsMargins(0, 64, 0, 12);
  scroll_ = new toolkit::ScrollController(context.clock(), context.animations(), 0, this);
  list_ = new toolkit::PositionedList(scroll_, box_);
  list_->setObjectName("FilterCategoryList");
  list_node_ = new toolkit::FocusNode(list_, "FilterCategoryList");
  list_node_->setAutofocus(true);
  // The selected row is highlighted only while the list has the focus, so each change of focus
  // needs a repaint.
  connect(list_node_, &toolkit::FocusNode::focusChanged, this, [this](bool) { list_->update(); });
  list_->setRowPainter([this](QPainter& p, const QRect& r, int index, int) {
    if (index >= categories_.size()) return;
    const _CategoryRowData row = rowData(index);
    // Partial means some but not all channels are hidden: 3 of 10 gives the partial mark, while 0
    // of 10 falls back to whether the category itself is hidden.
    const bool partial = row.hiddenChannelCount != 0 && row.hiddenChannelCount != row.channelCount;
    const FilterMark mark = partial ? FilterMark::partial : row.visible ? FilterMark::visible : FilterMark::hidden;
    paintFilterRow(p, r, mark, row.name, rowSubtitle(index), index == selected_ && list_node_->hasFocus(), true);
  });
  connect(list_, &toolkit::PositionedList::rowClicked, this, [this](int index) { _toggleCategoryVisibility(index); });
  list_node_->setOnKey([this](toolkit::FocusNode&, const toolkit::KeyEvent& event) {
    if (event.phase != toolkit::KeyPhase::Down) return toolkit::KeyResult::Ignored;
    const int rows = static_cast<int>(categories_.size());
    // On an empty list the arrows fall through to the end and come back as Ignored, which also
    // keeps moveSelection() from clamping to an empty range.
    if ((event.key == Qt::Key_Down || event.key == Qt::Key_Up) && rows > 0) {
      moveSelection(event.key == Qt::Key_Down ? 1 : -1);
      return toolkit::KeyResult::Handled;
    }
    if (toolkit::isSelectKeyEvent(event)) {
      logI(QString("FilterDialog: Select key pressed (%1) - rows.length=%2, _selectedIndex=%3")
               .arg(keyName(event.key))
               .arg(rows)
               .arg(selected_));
      // The index is checked before the log line reads the category. The key counts as handled
      // even when there is nothing to toggle.
      if (rows > 0 && selected_ >= 0 && selected_ < rows) {
        logI("FilterDialog: Toggling category " + categories_[selected_].name + " (currently " +
             (rowData(selected_).visible ? "visible" : "hidden") + ")");
        _toggleCategoryVisibility(selected_);
      } else {
        logI("FilterDialog: Cannot toggle - invalid state");
      }
      return toolkit::KeyResult::Handled;
    }
    if (event.key == Qt::Key_Right) {
      // The key is consumed for movies and series too, though _openChannelFilter() returns for
      // them without opening anything.
      if (rows > 0) _openChannelFilter(selected_);
      return toolkit::KeyResult::Handled;
    }
    if (event.key == Qt::Key_Left) {
      // close_node_ is created further down in this constructor. That works because the handler
      // reads the member when a key arrives, not when it is installed.
      close_node_->requestFocus();
      return toolkit::KeyResult::Handled;
    }
    logI(QString("FilterDialog: Unhandled key: %1 (keyId: %2)").arg(keyName(event.key)).arg(event.key));
    return toolkit::KeyResult::Ignored;
  });
  column->addWidget(list_, 1);
  close_ = new QPushButton("Close", box_);
  close_->setObjectName("Close");
  close_->setFlat(true);
  close_->setStyleSheet(
      "QPushButton { color: #90caf9; padding: 6px 16px; border: none; font-size: 15px; }"
      "QPushButton:focus { background: rgba(144, 202, 249, 40); border-radius: 4px; }");
  close_node_ = new toolkit::FocusNode(close_, "FilterCloseButton");
  close_node_->setOnKey([this](toolkit::FocusNode&, const toolkit::KeyEvent& event) {
    if (event.phase != toolkit::KeyPhase::Down) return toolkit::KeyResult::Ignored;
    if (toolkit::isBackKey(event.key)) {
      _handleBackPressed();
      return toolkit::KeyResult::Handled;
    }
    // Left leads both ways, from the list to Close and from Close back to the list.
    if (event.key == Qt::Key_Left) {
      list_node_->requestFocus();
      return toolkit::KeyResult::Handled;
    }
    return toolkit::KeyResult::Ignored;
  });
  connect(close_, &QPushButton::clicked, this, [this] { _handleBackPressed(); });
  column->addWidget(close_, 0, Qt::AlignRight);
  // Comes last because its callbacks use the list and its focus node, which must exist by then.
  _loadFiltersAndFocus();
}

// Pushes the dialog as a page and refuses each pop attempt. The attempt is passed to
// _handleBackPressed() instead, which may have to ask first and later removes the route itself
// through closeDialog().
toolkit::Route* FilterDialog::open(toolkit::WindowContext& context, const QString& providerName) {
  auto* dialog = new FilterDialog(context, providerName);
  toolkit::Route* route =
      context.navigator().push(dialog, toolkit::RouteOptions{toolkit::RouteKind::Page, kFilterDialogRoute});
  QPointer<FilterDialog> guard(dialog);
  route->setWillPop([guard] {
    if (guard) guard->_handleBackPressed();
    return false;
  });
  return route;
}

// Computes a row from the current state on each call, so nothing has to be refreshed after a
// toggle. Categories are looked up as hidden by name, channels by the provider's category id, and
// a category without an entry counts zero hidden channels.
FilterDialog::_CategoryRowData FilterDialog::rowData(int index) const {
  const catalog::CategorySummaryDto& c = categories_[index];
  return {c.id,
          c.name,
          c.providerCategoryId,
          c.channelCount,
          !hidden_categories_.contains(c.name),
          static_cast<qint64>(hidden_channels_->value(c.providerCategoryId).size())};
}

QString FilterDialog::rowSubtitle(int index) const {
  const _CategoryRowData row = rowData(index);
  // kinds_ runs parallel to categories_; an index beyond its end is treated as live.
  const catalog::ContentType kind = index < kinds_.size() ? kinds_[index] : catalog::ContentType::Live;
  if (kind == catalog::ContentType::Vod) return QString("%1 movies").arg(row.channelCount);
  if (kind == catalog::ContentType::Series) return QString("%1 series").arg(row.channelCount);
  // Ten channels with three hidden read "7 of 10 channels visible". With none or all of them
  // hidden, the plain total is shown.
  if (row.hiddenChannelCount != 0 && row.hiddenChannelCount != row.channelCount) {
    return QString("%1 of %2 channels visible").arg(row.channelCount - row.hiddenChannelCount).arg(row.channelCount);
  }
  return QString("%1 channels").arg(row.channelCount);
}

// Runs a chain of asynchronous reads: the categories of each kind in order, then the provider's
// filters, then the focus. Each step checks that the dialog still exists, since it may be closed
// while an answer is on its way.
void FilterDialog::_loadFiltersAndFocus() {
  QPointer<FilterDialog> self(this);
  auto focusList = [self] {
    if (!self) return;
    self->addPostFrameCallback([self] {
      if (!self) return;
      self->list_node_->requestFocus();
      logI("FilterDialog: Requested focus on category list");
      self->setState([] {});
    });
  };
  catalog::CatalogWindow* window = globals(context_).catalog;
  // Without a client the dialog opens empty but loaded and still takes the focus, so it can be
  // closed by key.
  if (!window || !window->client()) {
    loaded_ = true;
    focusList();
    return;
  }
  // Every kind of category, live first, then movies and series, each read
  // in turn (hidden ones too: they are what the dialog can show again).
  auto kinds = std::make_shared<std::vector<catalog::ContentType>>(
      std::vector<catalog::ContentType>{catalog::ContentType::Live, catalog::ContentType::Vod,
                                        catalog::ContentType::Series});
  // The last link of the chain. It looks the catalogue up again because time has passed since the
  // check above.
  auto readFilters = [self, focusList] {
    if (!self) return;
    catalog::CatalogWindow* now = globals(self->context_).catalog;
    if (!now) return focusList();
    now->service().fetchFiltersForProvider(self->provider_).then(
        self, [self, focusList](const catalog::ProviderFilters& filters) {
          if (!self) return;
          self->hidden_categories_ = filters.hiddenCategories;
          *self->hidden_channels_ = cloneChannelMap(filters.hiddenChannels);
          // Taken only once the working state is complete. _commitChanges() measures the user's
          // edits against these copies and _revertChanges() restores them, so later toggles must
          // not reach them.
          self->loaded_categories_ = self->hidden_categories_;
          self->loaded_channels_ = cloneChannelMap(*self->hidden_channels_);
          self->loaded_ = true;
          self->setState([] {});
          focusList();
        });
  };
  // A function held by shared pointer so that it can call itself from a later callback. Indexes 0
  // to 2 read the three kinds, and index 3 goes on to the filters.
  auto next = std::make_shared<std::function<void(size_t)>>();
  // The function refers to itself weakly, because a strong pointer stored inside it would form a
  // cycle and never be freed. Between steps, the strong copy held by the pending callback keeps it
  // alive.
  std::weak_ptr<std::function<void(size_t)>> weakNext = next;
  *next = [self, kinds, readFilters, weakNext](size_t index) {
    if (!self) return;
    if (index >= kinds->size()) return readFilters();
    catalog::CatalogFilter filter;
    filter.includeAdult = true;
    filter.includeHidden = true;
    const catalog::ContentType kind = (*kinds)[index];
    catalog::CatalogClient::instance(self->context_)
        .getCategories(kind, filter)
        .then(self, [self, kind, index, keep = weakNext.lock()](
                        const catalog::CatalogResult<QList<catalog::CategorySummaryDto>>& result) {
          if (!self) return;
          // A kind that could not be read adds no rows, and the chain still moves on to the next
          // one.
          if (result.hasValue()) {
            for (const catalog::CategorySummaryDto& category : result.value()) {
              // The answer can hold categories of other providers, which are passed over here.
              if (category.providerName != self->provider_) continue;
              // Both lists grow together, so that one index fits the category and its kind.
              self->categories_.append(category);
              self->kinds_.append(kind);
            }
          }
          if (keep) (*keep)(index + 1);
        });
  };
  (*next)(0);
}

// Needs at least one category, which the key handler checks. At either end the clamped index does
// not change, and nothing is repainted or scrolled.
void FilterDialog::moveSelection(int step) {
  const int next = std::clamp(selected_ + step, 0, static_cast<int>(categories_.size()) - 1);
  if (next == selected_) return;
  selected_ = next;
  setState([] {});
  list_->scrollToIndex(selected_, 0.5, toolkit::Millis(200));
}

// Hides or shows a whole category. Hiding drops its channel entry, so a category with three hidden
// channels that is hidden and then shown again comes back with all of them visible.
void FilterDialog::_toggleCategoryVisibility(int index) {
  if (index < 0 || index >= categories_.size()) return;
  const catalog::CategorySummaryDto& category = categories_[index];
  const bool visible = !hidden_categories_.contains(category.name);
  logI("FilterDialog: _toggleCategoryVisibility called for " + category.name + ", was " +
       (visible ? "visible" : "hidden"));
  setState([&] {
    if (visible) {
      hidden_categories_.append(category.name);
      // Its single channel choices go with it.
      hidden_channels_->remove(category.providerCategoryId);
      logI("FilterDialog: Set " + category.name + " to HIDDEN (cleared channel filters)");
    } else {
      hidden_categories_.removeOne(category.name);
      logI("FilterDialog: Set " + category.name + " to VISIBLE");
    }
    // Set even when two toggles cancel each other out. The user is then still asked, and
    // _commitChanges() finds no difference to write.
    has_changes_ = true;
  });
  logI(QString("FilterDialog: Toggle complete, _hasChanges=%1").arg(has_changes_ ? "true" : "false"));
}

void FilterDialog::_openChannelFilter(int index) {
  if (index < 0 || index >= categories_.size()) return;
  // Single titles are hidden by channel only.
  if (index < kinds_.size() && kinds_[index] != catalog::ContentType::Live) return;
  // Copied, not referenced, because the callbacks below may run long after this method has
  // returned.
  const catalog::CategorySummaryDto category = categories_[index];
  QPointer<FilterDialog> self(this);
  // Shared by both ways in: run at once for a visible category, or after the user has agreed to
  // show a hidden one.
  auto push = [self, category] {
    if (!self) return;
    // The page receives the shared map itself, so its toggles are in the dialog's working state as
    // soon as they happen.
    auto* page = new ChannelFilterPage(self->context_, category.providerCategoryId, category.name, category.id,
                                       category.channelCount, self->hidden_channels_);
    toolkit::Route* route = self->context_.navigator().push(
        page, toolkit::RouteOptions{toolkit::RouteKind::Page, QStringLiteral("/channel_filter")});
    QPointer<ChannelFilterPage> guard(page);
    // A pop attempt is refused and turned into closePage(), so that the changed flag travels with
    // the route's result.
    route->setWillPop([guard] {
      if (guard) guard->closePage();
      return false;
    });
    // The edits are already in the map; the result only tells the dialog that there is something
    // to save.
    route->result().then(self, [self](const QVariant& changed) {
      if (self && changed.toBool()) self->setState([self] { self->has_changes_ = true; });
    });
  };
  if (!hidden_categories_.contains(category.name)) return push();
  confirm("Category Hidden",
          "The category \"" + isolatedText(category.name) +
              "\" is currently hidden. Would you like to show it first before filtering individual channels?",
          {{"Cancel", "cancel"}, {"Show Category", "show"}})
      .then(this, [self, category, push](const QString& answer) {
        if (!self || answer != "show") return;
        // The category is made visible before the page opens and stays so if no channel is toggled
        // there, hence the change is recorded here.
        self->setState([self, category] {
          self->hidden_categories_.removeOne(category.name);
          self->has_changes_ = true;
        });
        push();
      });
}

// The one way out of the dialog. It closes at once without changes; otherwise Discard restores and
// closes, Save closes only after a successful write, and any other answer leaves the dialog open
// with its edits.
void FilterDialog::_handleBackPressed() {
  if (busy_) return;
  if (!has_changes_) return closeDialog();
  QPointer<FilterDialog> self(this);
  // Set before the question appears and cleared on each path that ends it. A path that missed this
  // would leave a dialog that ignores all further attempts to close it.
  busy_ = true;
  confirm("Save changes?", "You have unsaved filter changes. What would you like to do?",
          {{"Cancel", "cancel"}, {"Discard", "discard"}, {"Save", "save"}})
      .then(this, [self](const QString& answer) {
        if (!self) return;
        if (answer == "discard") {
          self->busy_ = false;
          self->_revertChanges();
          return self->closeDialog();
        }
        if (answer != "save") {
          self->busy_ = false;
          return;
        }
        // busy_ stays set while the save runs, so another back press cannot start a second
        // question or a second write.
        self->_commitChanges().then(self, [self](const bool& saved) {
          if (!self) return;
          self->busy_ = false;
          if (saved) return self->closeDialog();
          // has_changes_ is still set after a failure, so the next back press offers to save
          // again.
          showToastLong(&self->context_, "Could not save the filter changes. Please try again.");
          self->list_node_->requestFocus();
        });
      });
}

// Puts the snapshot back by filling the shared map, not by replacing the pointer, so whoever
// shares the map sees the restored content.
void FilterDialog::_revertChanges() {
  hidden_categories_ = loaded_categories_;
  *hidden_channels_ = cloneChannelMap(loaded_channels_);
  has_changes_ = false;
  setState([] {});
}

// Saves the user's own edits rather than the whole working state, so filters changed elsewhere
// since loading survive. It compares with the snapshot, reads the provider's current filters,
// applies the difference and writes the result. The future yields false if any step fails.
toolkit::Future<bool> FilterDialog::_commitChanges() {
  // The dialog's own difference, to be laid over what the core holds now.
  QStringList hide, show;
  // With A and B hidden at load and B and C hidden now, hide becomes C and show becomes A, while B
  // is left alone.
  for (const QString& name : hidden_categories_) {
    if (!loaded_categories_.contains(name) && !hide.contains(name)) hide << name;
  }
  for (const QString& name : loaded_categories_) {
    if (!hidden_categories_.contains(name) && !show.contains(name)) show << name;
  }
  // Takes the keys of both maps: hiding a category removes its key from the working map, and a
  // first channel toggle adds a key that the snapshot lacks.
  QStringList keys = loaded_channels_.keys();
  for (const QString& key : hidden_channels_->keys()) {
    if (!keys.contains(key)) keys << key;
  }
  HiddenChannelMap hideIds, showIds;
  for (const QString& key : keys) {
    // A missing key reads as an empty list. With 1 and 2 before and 2 and 3 after, 3 goes to
    // hideIds and 1 to showIds.
    const QList<qint64> before = loaded_channels_.value(key);
    const QList<qint64> after = hidden_channels_->value(key);
    for (qint64 id : after) {
      if (!before.contains(id)) hideIds[key] << id;
    }
    for (qint64 id : before) {
      if (!after.contains(id)) showIds[key] << id;
    }
  }
  const QString provider = provider_;
  toolkit::WindowContext* window = &context_;
  // Holds copies of the window pointer and the provider name instead of the dialog, since it may
  // run at the end of the chain.
  auto notify = [window, provider] {
    if (catalog::CatalogWindow* layer = globals(*window).catalog) {
      layer->bootstrap().notifyCategoryUpdate(provider);
      layer->bootstrap().notifyChannelUpdate(provider);
    }
  };
  // Edits that cancelled out need no write. The listeners are told all the same, and the save
  // counts as successful.
  if (hide.isEmpty() && show.isEmpty() && hideIds.isEmpty() && showIds.isEmpty()) {
    notify();
    return toolkit::Future<bool>::ready(true);
  }
  if (!globals(context_).catalog || !globals(context_).catalog->client()) return toolkit::Future<bool>::ready(false);
  catalog::CatalogClient& client = catalog::CatalogClient::instance(context_);
  QPointer<catalog::CatalogClient> guard(&client);
  // Each way out of the chain below has to complete this promise. Otherwise the waiting dialog
  // would keep busy_ set and could not be closed.
  toolkit::Promise<bool> done;
  client.getProviderId(provider).then(this, [guard, done, hide, show, hideIds, showIds, notify, provider](
                                               const catalog::CatalogResult<catalog::ProviderId>& id) {
    if (!guard || !id.hasValue() || !id.value().isValid()) {
      logE("FilterDialog: no provider id for " + provider);
      return done.complete(false);
    }
    const catalog::ProviderId providerId = id.value();
    // From here on the chain is tied to the client instead of the dialog, and it works on captured
    // copies without touching the dialog's members.
    guard->fetchFilters(providerId).then(guard, [guard, done, hide, show, hideIds, showIds, notify,
                                                 providerId](const catalog::CatalogResult<QJsonObject>& current) {
      if (!guard || !current.hasValue()) {
        logE("FilterDialog: the provider's filters could not be read");
        return done.complete(false);
      }
      QStringList categories;
      // Starts from what is stored now, not from the snapshot, and passes over entries that are
      // not text.
      for (const QJsonValue& name : current.value().value("hiddenCategories").toArray()) {
        if (name.isString()) categories << name.toString();
      }
      HiddenChannelMap channels;
      const QJsonObject byCategory = current.value().value("hiddenChannels").toObject();
      for (auto it = byCategory.begin(); it != byCategory.end(); ++it) {
        QList<qint64> ids;
        // Reads the ids as 64-bit integers, the type used for stream ids throughout.
        for (const QJsonValue& value : it.value().toArray()) ids << value.toInteger();
        channels.insert(it.key(), ids);
      }
      // A name that was hidden elsewhere in the meantime is not added a second time.
      for (const QString& name : hide) {
        if (!categories.contains(name)) categories << name;
      }
      for (const QString& name : show) categories.removeAll(name);
      for (auto it = hideIds.begin(); it != hideIds.end(); ++it) {
        // The index operator creates the entry when the category has none yet, which is what is
        // wanted for newly hidden channels.
        QList<qint64>& ids = channels[it.key()];
        for (qint64 id : it.value()) {
          if (!ids.contains(id)) ids << id;
        }
      }
      for (auto it = showIds.begin(); it != showIds.end(); ++it) {
        // Passes over absent keys, because indexing them would create empty entries. With 1, 2 and
        // 9 stored, hiding 3 and showing 1 leaves 2, 9 and 3.
        if (!channels.contains(it.key())) continue;
        QList<qint64>& ids = channels[it.key()];
        for (qint64 id : it.value()) ids.removeAll(id);
        // A category whose last hidden channel is shown again loses its key instead of keeping an
        // empty list.
        if (ids.isEmpty()) channels.remove(it.key());
      }
      guard->updateFilters(providerId, categories, channels).then(guard, [done, notify](const bool& ok) {
        // Listeners hear of the change only after a successful write, and before the dialog learns
        // that it may close.
        if (ok) notify();
        done.complete(ok);
      });
    });
  });
  return done.future();
}

void FilterDialog::closeDialog() {
  toolkit::Navigator& navigator = context_.navigator();
  // Finds the dialog's route by its content and returns right after removing it, so the loop does
  // not go on past the removal.
  for (toolkit::Route* route : navigator.routes()) {
    if (route->content() == this) {
      navigator.removeRoute(route);
      return;
    }
  }
}

// Shows a question and yields the answer string of the button pressed. The flag passed with each
// button is set for the last one, so the order of the list matters to callers.
toolkit::Future<QString> FilterDialog::confirm(const QString& title, const QString& text,
                                               const std::vector<std::pair<QString, QString>>& buttons) {
  // The buttons are built before the route they close exists. They share this holder, which is
  // filled once the dialog has been pushed.
  auto route = std::make_shared<QPointer<toolkit::Route>>();
  std::vector<DialogButton> specs;
  for (const auto& [label, answer] : buttons) {
    // A copy of its own, because the loop variable refers into the caller's list, which need not
    // exist any more when the button is pressed.
    const QString given = answer;
    specs.push_back({label,
                     [route, given] {
                       // Does nothing if the route is already gone or no longer belongs to a
                       // navigator.
                       if (*route && (*route)->navigator()) (*route)->navigator()->removeRoute(*route, given);
                     },
                     label == buttons.back().first});
  }
  auto* frame = new DialogFrame(title, dialogMessage(text, 0.87), specs);
  // The name serves twice, as the frame's object name and as the name of the pushed route.
  frame->setObjectName(title == "Save changes?" ? "SaveChangesDialog" : "CategoryHiddenDialog");
  *route = pushDialog(context_, frame, frame->objectName());
  // A route that ends without a button press carries no valid value and counts as "cancel", so
  // callers need no separate case for it.
  return (*route)->result().map([](const QVariant& answer) {
    return answer.isValid() ? answer.toString() : QStringLiteral("cancel");
  });
}

void FilterDialog::rebuild() {
  std::vector<int> kinds(static_cast<std::size_t>(categories_.size()), 0);
  // New rows are set only when the number of categories has changed; toggles are covered by the
  // repaint.
  if (list_->itemCount() != categories_.size()) list_->setRows(std::move(kinds), {{0, kRowHeight}});
  list_->update();
  update();
}

void FilterDialog::resizeEvent(QResizeEvent*) {
  // The box takes 60 percent of the window plus a fixed margin, centred. A window of 1280 by 720
  // gives 816 by 560, placed at 232, 80.
  const int w = width() * 6 / 10 + 48;
  const int h = height() * 6 / 10 + 128;
  box_->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
}

void FilterDialog::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(rect(), QColor(0, 0, 0, 150));
  // The rounded card is painted by the dialog itself, at the place where resizeEvent() put the
  // box, with the box's widgets lying on top of it.
  const QRect box = box_->geometry();
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(24, 28, 36));
  p.drawRoundedRect(box, 12, 12);
  p.setPen(Qt::white);
  p.setFont(toolkit::textFont(20, QFont::Bold));
  // The provider's name is isolated so that right-to-left text in it does not reorder the rest of
  // the title.
  p.drawText(QRect(box.left() + 24, box.top(), box.width() - 48, 60), Qt::AlignVCenter | Qt::AlignLeft,
             QString::fromUtf8("Filter \u2013 ") + isolatedText(provider_));
}

}  // namespace app
