/*
 * Fetches one M3U playlist, lists its channels, plays a chosen one behind a see-through overlay
 * and can store the playlist as a provider. The constructor builds the widgets with the save card
 * and the list hidden, then starts the load, whose answer comes back through futures and ends in
 * either the channel list or an error text. Keys arrive at two focus nodes, one for the list and
 * overlay and one for the save card, and both change the selection state that the painting reads.
 * Asynchronous callbacks hold the page through a QPointer and check it before they touch its
 * members.
 */
#include "free_streams/free_streams_preview_page.h"

#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "catalog/catalog_service.h"
#include "catalog/catalog_window.h"
#include "focus/focus_manager.h"
#include "focus/focus_node.h"
#include "lists/positioned_list.h"
#include "lists/scroll_controller.h"
#include "navigator/navigator.h"
#include "playback/video_control.h"
#include "ports/shell_screens.h"
#include "services/http_globals.h"
#include "state/globals.h"
#include "state/playback_record.h"
#include "state/navigation_service.h"
#include "theme/fonts.h"
#include "utils/logger.h"
#include "window_context/window_context.h"
#include "zenthra/http_client.h"
#include "zenthra/off_gui.h"
#include "zenthra/zenthra.h"

namespace app::free_streams {

namespace {
using toolkit::KeyEvent;
using toolkit::KeyResult;

constexpr double kRowHeight = 64;
const QColor kAccent(0, 170, 255);

catalog::CatalogService* serviceOf(toolkit::WindowContext& context) {
  // The window's catalogue layer (the one the provider forms save through),
  // made on first use: the first-run path opens these pages before any
  // provider exists.
  catalog::CatalogWindow* layer = globals(context).catalog;
  return layer ? &layer->service() : &catalog::CatalogWindow::of(context).service();
}

// The label is made without a parent; the layout it is added to passes it on to the widget that
// layout serves, which then owns it.
QLabel* text(const QString& value, int size, const QString& style, QFont::Weight weight = QFont::Normal) {
  auto* l = new QLabel(value);
  l->setFont(toolkit::textFont(size, weight));
  l->setStyleSheet(style);
  l->setWordWrap(true);
  return l;
}

// The overlay's layer: takes every click, which returns to the list.
class PreviewOverlay : public QWidget {
 public:
  explicit PreviewOverlay(std::function<void()> onClick, QWidget* parent)
      : QWidget(parent), on_click_(std::move(onClick)) {
    setObjectName("PlaybackOverlay");
    setAttribute(Qt::WA_NoSystemBackground);
  }

 protected:
  // The callback ends in closeOverlay, which retires this very widget while its handler is still
  // running. That works because the widget goes through deleteLater; a plain delete there would
  // destroy on_click_ during its own call.
  void mouseReleaseEvent(QMouseEvent*) override {
    if (on_click_) on_click_();
  }

 private:
  std::function<void()> on_click_;
};
}  // namespace

FreeStreamsPreviewPage::FreeStreamsPreviewPage(toolkit::WindowContext& context, PlaylistView view, QWidget* parent)
    : QWidget(parent), context_(context), view_(std::move(view)) {
  setObjectName("FreeStreamsPreviewPage");
  // A QWidget subclass paints a style sheet background only with this attribute, and the page's
  // dark look depends on it.
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet("#FreeStreamsPreviewPage { background: rgb(14, 17, 22); }");
  setFocusPolicy(Qt::StrongFocus);
  node_ = new toolkit::FocusNode(this, "FreeStreamsPreview");
  node_->setAutofocus(true);
  node_->setOnKey([this](toolkit::FocusNode&, const KeyEvent& event) { return onKey(event); });

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  body_ = new QWidget(this);
  body_->setObjectName("PreviewBody");
  outer->addWidget(body_);
  auto* column = new QVBoxLayout(body_);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(16);

  // The save card: one focus node that takes all its keys.
  card_ = new QWidget(body_);
  card_->setObjectName("SaveCard");
  card_->setAttribute(Qt::WA_StyledBackground);
  card_->setFocusPolicy(Qt::StrongFocus);
  card_node_ = new toolkit::FocusNode(card_, "SaveCard");
  // Ordinary traversal passes the card by; it gets the focus when onKey asks for it, on Up from
  // the first row.
  card_node_->setSkipTraversal(true);
  card_node_->setOnKey([this](toolkit::FocusNode&, const KeyEvent& event) { return onCardKey(event); });
  // Each time the card gains the focus the choice goes back to the save button, so a close choice
  // left from the last visit cannot be triggered by the next Select. The list is repainted as well
  // because its highlight depends on save_focused_.
  connect(card_node_, &toolkit::FocusNode::focusChanged, this, [this](bool focused) {
    if (focused) close_selected_ = false;
    save_focused_ = focused;
    updateCard();
    list_->update();
  });
  auto* cardRow = new QHBoxLayout(card_);
  cardRow->setContentsMargins(20, 16, 20, 16);
  auto* cardText = new QVBoxLayout;
  card_title_ = text({}, 18, "color: white;", QFont::Bold);
  card_title_->setObjectName("SaveCardTitle");
  cardText->addWidget(card_title_);
  cardText->addWidget(text(view_.playlist.displayTitle, 14, "color: rgba(255,255,255,180);"));
  card_saved_as_ = text({}, 13, "color: rgb(129, 199, 132);");
  card_saved_as_->setObjectName("SavedAs");
  cardText->addWidget(card_saved_as_);
  cardRow->addLayout(cardText, 1);
  save_button_ = text({}, 14, {}, QFont::DemiBold);
  save_button_->setObjectName("SaveButton");
  save_button_->setAlignment(Qt::AlignCenter);
  save_button_->setMinimumSize(220, 44);
  close_button_ = text(QString::fromUtf8("\u2715"), 16, {}, QFont::DemiBold);
  close_button_->setObjectName("SaveCardClose");
  close_button_->setToolTip("Close");
  close_button_->setAccessibleName("Close");
  close_button_->setAlignment(Qt::AlignCenter);
  close_button_->setFixedSize(44, 44);
  cardRow->addWidget(save_button_);
  cardRow->addWidget(close_button_);
  // Both buttons are plain labels without a click signal, so eventFilter watches for their mouse
  // releases.
  save_button_->installEventFilter(this);
  close_button_->installEventFilter(this);
  column->addWidget(card_);
  card_->hide();

  status_ = text("Loading...", 18, "color: white;", QFont::DemiBold);
  status_->setObjectName("Status");
  status_->setAlignment(Qt::AlignCenter);
  detail_ = text({}, 13, "color: rgba(255,255,255,150);");
  detail_->setObjectName("Detail");
  detail_->setAlignment(Qt::AlignCenter);
  column->addWidget(status_);
  column->addWidget(detail_);
  scroll_ = new toolkit::ScrollController(context.clock(), context.animations(), 0, this);
  list_ = new toolkit::PositionedList(scroll_, body_);
  list_->setObjectName("ChannelList");
  // The list never takes the focus itself; keys stay with the page's node, and onKey moves
  // selected_.
  list_->setFocusPolicy(Qt::NoFocus);
  list_->hide();
  // Draws one row from rowText, whose first line is the name and the rest the group. In a 64 px
  // row the box is 60 px tall; the name takes it from 6 to 32 and the group from 32 to 54, so the
  // two never overlap. While the card has the focus no row is highlighted, which leaves one
  // visible selection on the page.
  list_->setRowPainter([this](QPainter& p, const QRect& r, int index, int) {
    const bool selected = !save_focused_ && index == selected_;
    p.setRenderHint(QPainter::Antialiasing);
    const QRect box = r.adjusted(0, 2, 0, -2);
    p.setPen(QPen(selected ? kAccent : QColor(255, 255, 255, 20), selected ? 2 : 1));
    p.setBrush(selected ? QColor(0, 170, 255, 40) : QColor(255, 255, 255, 8));
    p.drawRoundedRect(box, 10, 10);
    const QString line = rowText(index);
    p.setPen(Qt::white);
    p.setFont(toolkit::textFont(15, selected ? QFont::Bold : QFont::Normal));
    p.drawText(box.adjusted(16, 6, -16, -28), Qt::AlignLeft | Qt::AlignVCenter, line.section('\n', 0, 0));
    p.setPen(QColor(255, 255, 255, 140));
    p.setFont(toolkit::textFont(12));
    p.drawText(box.adjusted(16, 32, -16, -6), Qt::AlignLeft | Qt::AlignVCenter, line.section('\n', 1));
  });
  // The clicked row becomes the selection before it plays, so closing the overlay returns to that
  // same row.
  connect(list_, &toolkit::PositionedList::rowClicked, this, [this](int index) {
    selected_ = index;
    list_->update();
    playEntry(index);
  });
  // The shown list takes the spare height. While it is hidden the layout skips it, and the stretch
  // below keeps the status text at the top.
  column->addWidget(list_, 100);
  column->addStretch();
  updateCard();
  // Must stay last: for an address that is not http or https it calls showError at once, which
  // writes to status_ and detail_.
  loadChannels();
}

FreeStreamsPreviewPage::~FreeStreamsPreviewPage() = default;

// An index out of range, or a call before the load is done, gives an empty string. A nameless
// entry is numbered from one, so index 0 reads "Channel 1".
QString FreeStreamsPreviewPage::rowText(int index) const {
  if (!entries_ || index < 0 || index >= entries_->size()) return {};
  const zenthra::M3uEntry& e = (*entries_)[index];
  const QString name = e.name.isEmpty() ? "Channel " + QString::number(index + 1) : e.name;
  return name + '\n' + (e.groupTitle.isEmpty() ? QStringLiteral("Uncategorized") : e.groupTitle);
}

// Works in two asynchronous steps, download and then parse, and each has its own failure handler.
// Every failure is logged even when the page has gone by then, but only a living page shows it.
void FreeStreamsPreviewPage::loadChannels() {
  const QString url = view_.playlist.downloadUrl;
  const QString fileName = view_.playlist.fileName;
  auto fail = [fileName](const QString& error) {
    logI("Error loading playlist " + fileName + ": " + error);
  };
  QPointer<FreeStreamsPreviewPage> self(this);
  if (!isWebPlaylistUrl(url)) {
    fail("not a web address");
    showError("Only http and https playlists can be previewed.");
    return;
  }
  auto client = globalHttpClient();
  if (!client) client = std::make_shared<zenthra::HttpClient>();
  // Started before the request and shared by both callbacks, so the logged time covers the
  // download and the parsing together.
  auto timer = std::make_shared<QElapsedTimer>();
  timer->start();
  client->get(url, globals(context_).defaultHeaders, true)
      .then(
          this,
          [self, fail, fileName, timer](const zenthra::HttpResponse& response) {
            if (!self) return;
            if (!response.succeeded()) {
              const QString error = response.error && !response.error->isEmpty()
                                        ? *response.error
                                        : "HTTP " + QString::number(response.statusCode);
              fail(error);
              self->showError(error);
              return;
            }
            // Parsing a large playlist must not hold the GUI thread.
            const QString body = response.body;
            // The worker gets its own copy of the body and touches no member of the page; entries_
            // is set only in the callback that follows.
            zenthra::runOffGui([body] {
              const QJsonValue channels = zenthra::Zenthra::parseM3U(body).value("channels");
              // A missing or null list is let through and becomes an empty array below, so the
              // page shows the card over an empty list. Another type, such as a string, throws and
              // ends as a failure.
              if (!channels.isUndefined() && !channels.isNull() && !channels.isArray())
                throw std::runtime_error("the playlist's channels are not a list");
              QList<zenthra::M3uEntry> entries;
              // Items that are not objects are skipped, so three items with one stray number among
              // them give two rows.
              for (const QJsonValue& v : channels.toArray())
                if (v.isObject()) entries.append(zenthra::M3uEntry::fromNative(v.toObject()));
              return entries;
            }).then(
                self.data(),
                [self, fileName, timer](const QList<zenthra::M3uEntry>& entries) {
                  if (!self) return;
                  logI(QStringLiteral("Loaded %1 channels from %2 in %3ms")
                           .arg(entries.size())
                           .arg(fileName)
                           .arg(timer->elapsed()));
                  self->entries_ = entries;
                  self->showChannels();
                },
                [self, fail](const toolkit::FutureError& error) {
                  fail(QString::fromStdString(error.message));
                  if (self) self->showError(QString::fromStdString(error.message));
                });
          },
          [self, fail](const toolkit::FutureError& error) {
            fail(QString::fromStdString(error.message));
            if (self) self->showError(QString::fromStdString(error.message));
          });
}

// Only the two texts change. The card and the list stay hidden, since showChannels is what reveals
// them, so a playlist that failed to load cannot be saved from here.
void FreeStreamsPreviewPage::showError(const QString& detail) {
  error_ = detail;
  status_->setText("We could not preview this playlist.");
  detail_->setText(detail);
}

void FreeStreamsPreviewPage::showChannels() {
  status_->hide();
  detail_->hide();
  card_->show();
  list_->show();
  // Keeps the selection within the new list: with 5 entries a selected_ of 7 becomes 4. An empty
  // list leaves 0, which names no row, so the users of selected_ check the size themselves.
  if (selected_ >= entries_->size()) selected_ = entries_->isEmpty() ? 0 : static_cast<int>(entries_->size()) - 1;
  // Every row is given kind 0, and the map beside it sets the height of that kind.
  list_->setRows(std::vector<int>(static_cast<std::size_t>(entries_->size()), 0), {{0, kRowHeight}});
  updateCard();
}

bool FreeStreamsPreviewPage::overlayCardVisible() const { return overlay_card_ && overlay_card_->isVisible(); }

QString FreeStreamsPreviewPage::saveCardTitle() const { return card_title_->text(); }
QString FreeStreamsPreviewPage::saveButtonText() const { return save_button_->text(); }

// Looks the playlist up in the catalogue at every call instead of remembering the answer, so the
// card follows the provider map. Call it after any change to saving_, save_focused_ or
// close_selected_, because the texts and borders are set nowhere else.
void FreeStreamsPreviewPage::updateCard() {
  const catalog::CatalogService* service = serviceOf(context_);
  const auto savedName =
      service ? FreeStreamsRepository::getSavedProviderName(*service, view_.playlist.downloadUrl) : std::nullopt;
  card_title_->setText(savedName ? QString::fromUtf8("Playlist saved \u2713") : QStringLiteral("Save this playlist"));
  card_saved_as_->setText(savedName ? "Saved as: " + *savedName : QString());
  card_saved_as_->setVisible(savedName.has_value());
  // saving_ is tested first because savePlaylist puts the provider in the map before it is stored;
  // by then the lookup can already find a name although the store is still running.
  save_button_->setText(saving_ ? "Saving..." : savedName ? "Already saved" : "Save as M3U provider");
  const bool enabled = !saving_ && !savedName;
  const bool saveOn = save_focused_ && !close_selected_;
  const bool closeOn = save_focused_ && close_selected_;
  card_->setStyleSheet(QStringLiteral("#SaveCard { background: %1; border-radius: 16px; }")
                           .arg(savedName ? "rgba(76, 175, 80, 50)" : "rgb(40, 44, 52)"));
  save_button_->setStyleSheet(QStringLiteral("color: %1; background: %2; border: %3; border-radius: 10px;")
                                  .arg(enabled ? "white" : "rgba(255,255,255,120)")
                                  .arg(enabled ? "rgba(0,170,255,90)" : "rgba(255,255,255,20)")
                                  .arg(saveOn ? "2px solid rgb(0,170,255)" : "1px solid rgba(255,255,255,40)"));
  close_button_->setStyleSheet(QStringLiteral("color: white; background: rgba(255,255,255,20); border: %1; border-radius: 10px;")
                                   .arg(closeOn ? "2px solid rgb(0,170,255)" : "1px solid rgba(255,255,255,40)"));
}

// Handles the keys while the card has the focus. With two buttons, Left and Right both just flip
// the choice between them.
KeyResult FreeStreamsPreviewPage::onCardKey(const KeyEvent& event) {
  if (event.phase != toolkit::KeyPhase::Down) return KeyResult::Ignored;
  if (event.key == Qt::Key_Left || event.key == Qt::Key_Right) {
    close_selected_ = !close_selected_;
    updateCard();
    return KeyResult::Handled;
  }
  if (toolkit::isSelectKeyEvent(event)) {
    const catalog::CatalogService* service = serviceOf(context_);
    if (close_selected_) {
      closePage();
    } else if (!saving_ && !(service && FreeStreamsRepository::isPlaylistSaved(*service, view_.playlist.downloadUrl))) {
      savePlaylist();
    }
    return KeyResult::Handled;
  }
  // Up and Down leave the card for the list; Back closes the page.
  if (event.key == Qt::Key_Down || event.key == Qt::Key_Up) {
    node_->requestFocus();
    return KeyResult::Handled;
  }
  return KeyResult::Ignored;
}

// The order of the tests matters: an open overlay comes first, then Back, which works even while
// loading or after an error, and only then the keys that need at least one entry.
KeyResult FreeStreamsPreviewPage::onKey(const KeyEvent& event) {
  if (event.phase != toolkit::KeyPhase::Down) return KeyResult::Ignored;
  const bool back = toolkit::isBackKey(event.key);
  if (overlay_) {
    // The overlay sees the key first: Back and the arrows return to the list.
    if (back || toolkit::isArrowKey(event.key)) closeOverlay();
    return back ? KeyResult::Handled : KeyResult::Ignored;
  }
  if (back) {
    closePage();
    return KeyResult::Handled;
  }
  if (!entries_ || entries_->isEmpty()) return KeyResult::Ignored;
  if (event.key == Qt::Key_Down) {
    if (save_focused_) {
      node_->requestFocus();
      selected_ = 0;
    } else if (selected_ < entries_->size() - 1) {
      ++selected_;
    }
    list_->update();
    scrollToSelected();
    return KeyResult::Handled;
  }
  if (event.key == Qt::Key_Up) {
    if (save_focused_) return KeyResult::Handled;
    // Above the first row lies the save card. selected_ remains 0, so that row is highlighted
    // again once the focus comes back.
    if (selected_ == 0) {
      card_node_->requestFocus();
      return KeyResult::Handled;
    }
    --selected_;
    list_->update();
    scrollToSelected();
    return KeyResult::Handled;
  }
  if (toolkit::isSelectKeyEvent(event)) {
    if (save_focused_) return KeyResult::Ignored;
    if (selected_ >= 0 && selected_ < entries_->size()) playEntry(selected_);
    return KeyResult::Handled;
  }
  return KeyResult::Ignored;
}

// Brings the selected row into view, and leaves the list alone when the row already shows in full.
void FreeStreamsPreviewPage::scrollToSelected() {
  QPointer<FreeStreamsPreviewPage> self(this);
  // Put off until the current event is done. selected_ is read only when the callback runs, so
  // after several quick key presses each callback aims at the newest row.
  context_.clock().singleShot(toolkit::Millis(0), this, [self] {
    if (!self || !self->scroll_->hasExtents()) return;
    const int wanted = self->selected_;
    const auto positions = self->list_->itemPositions();
    int highest = -1;
    for (const auto& at : positions) {
      highest = std::max(highest, at.index);
      // The edges are fractions of the visible height, from 0 at the top to 1 at the bottom; the
      // 0.01 allows for rounding.
      if (at.index == wanted && at.leadingEdge >= -0.01 && at.trailingEdge <= 1.01) return;
    }
    double alignment = 0.2;
    // Chooses the end at which the row appears. With row 9 the lowest on screen, moving to 10
    // gives 9 - 10 = -1, so the row lands near the bottom at 0.8; going to row 3 gives 6, so it
    // lands near the top at 0.2.
    if (!positions.empty()) alignment = highest - wanted > 2 ? 0.2 : 0.8;
    self->list_->scrollToIndex(wanted, alignment, toolkit::Millis(150));
  });
}

// Both the click and the Select key come through here, so the address check below covers either
// way of starting a channel. The current provider and category are set only once the address has
// passed.
void FreeStreamsPreviewPage::playEntry(int index) {
  if (!entries_ || index < 0 || index >= entries_->size()) return;
  const zenthra::M3uEntry entry = (*entries_)[index];
  const QString url = entry.url.trimmed();
  // A community playlist may name files, devices or screens; only network
  // streams reach the player.
  if (url.isEmpty() || !isPlayableStreamUrl(url)) {
    context_.toasts().show("This channel does not include a playable stream URL.", toolkit::Millis(5000));
    return;
  }
  Globals& g = globals(context_);
  g.navigationService().setCurrentProviderName(view_.playlist.providerDisplayName());
  g.navigationService().setCurrentCategoryName(view_.playlist.countryName);
  g.currentStreamId = -1;
  showOverlay(entry, url);
}

void FreeStreamsPreviewPage::showOverlay(const zenthra::M3uEntry& entry, const QString& url) {
  if (overlay_) {
    overlay_->deleteLater();
    overlay_ = nullptr;
  }
  // A timer still running from an earlier overlay would hide the new card too soon, since its
  // callback reads overlay_card_ when it fires.
  hide_timer_.cancel();
  // The page turns see-through so that the video behind the UI shows.
  body_->hide();
  setStyleSheet("#FreeStreamsPreviewPage { background: transparent; }");
  auto* overlay = new PreviewOverlay([this] { closeOverlay(); }, this);
  overlay_ = overlay;
  // The overlay belongs to no layout, so it is sized by hand here and again in resizeEvent.
  overlay->setGeometry(rect());
  auto* column = new QVBoxLayout(overlay);
  column->setContentsMargins(24, 24, 24, 24);
  column->addStretch();
  overlay_card_ = new QLabel(overlay);
  overlay_card_->setObjectName("OverlayCard");
  overlay_card_->setWordWrap(true);
  // The channel name comes from the playlist, and as plain text any markup in it is shown as
  // written.
  overlay_card_->setTextFormat(Qt::PlainText);
  overlay_card_->setStyleSheet(
      "color: white; background: rgba(0, 0, 0, 170); border-radius: 16px; padding: 18px; font-size: 15px;");
  overlay_card_->setText(entry.name + "\n" + view_.languageName + QString::fromUtf8(" \u2022 ") +
                         view_.playlist.countryName +
                         "\nPlayback is running in the background. Press Back, any direction, or click to return to "
                         "this list.");
  column->addWidget(overlay_card_);
  overlay->show();
  overlay->raise();
  QPointer<FreeStreamsPreviewPage> self(this);
  // After five seconds only the card goes. The overlay itself stays, still takes the click, and
  // keeps onKey in its overlay branch until closeOverlay runs.
  hide_timer_ = context_.clock().start(toolkit::Millis(5000), [self] {
    if (self && self->overlay_card_) self->overlay_card_->hide();
  });
  globals(context_).resetPlaybackRequirements();
  // This provider record is only for the launch and is not put into the catalogue here, so playing
  // a channel does not save the playlist.
  const catalog::ProviderDetails details = playlistProvider(view_.playlist, view_.playlist.providerDisplayName());
  catalog::XStream played;
  played.name = entry.name;
  played.link = url;
  beginPlayback(globals(context_), PlaybackLaunch::ofLiveStream(details.name, played));
  VideoControl::of(context_).launchVideoURLAndPopContext(url, true, details);
}

// Undoes what showOverlay did to the page and gives the focus back to the list. It can be called
// at any time, as it does nothing without an overlay.
void FreeStreamsPreviewPage::closeOverlay() {
  if (!overlay_) return;
  hide_timer_.cancel();
  overlay_->hide();
  overlay_->deleteLater();
  // deleteLater leaves the object alive until the event loop runs again, so the pointer is cleared
  // now; onKey and overlayShown take a non-null overlay_ as open. The card is a child of the
  // overlay, and its raw pointer must go with it.
  overlay_ = nullptr;
  overlay_card_ = nullptr;
  setStyleSheet("#FreeStreamsPreviewPage { background: rgb(14, 17, 22); }");
  body_->show();
  node_->requestFocus();
}

// Picks a free name, puts the provider into the catalogue, stores it, and then lets the shell load
// its channels before the page closes. saving_ blocks a second run from the moment it is set until
// finishSave.
void FreeStreamsPreviewPage::savePlaylist() {
  catalog::CatalogService* service = serviceOf(context_);
  if (!service || saving_) return;
  if (!isWebPlaylistUrl(view_.playlist.downloadUrl)) {
    context_.toasts().show("Unable to save this playlist: only http and https playlists can be saved",
                           toolkit::Millis(5000));
    return;
  }
  saving_ = true;
  updateCard();
  const QString name = uniqueProviderName(*service, view_.playlist.providerDisplayName());
  const catalog::ProviderDetails details = playlistProvider(view_.playlist, name);
  service->putProvider(details);
  QPointer<FreeStreamsPreviewPage> self(this);
  toolkit::WindowContext* window = &context_;
  catalog::saveChangedProviders(*service, {details}).then(
      this,
      [self, window, name](const catalog::ProviderSaveResult& saved) {
        if (!self) return;
        if (!saved.saved) {
          // Not stored: the provider leaves the map again and the card stays.
          if (auto* s = serviceOf(*window)) s->removeProvider(name);
          // An empty text would mean success to finishSave, so a refusal without a reason gets one
          // here.
          self->finishSave(name, false, saved.error.isEmpty() ? QStringLiteral("the providers were not stored") : saved.error);
          return;
        }
        const ShellScreensRef home = window->service<ShellScreensRef>();
        ShellScreens* shell = home.get();
        // Without a shell there is nothing to refresh, but the provider is stored by now, so the
        // page still closes with true.
        if (!shell) {
          window->toasts().show("Unable to refresh UI after saving " + name, toolkit::Millis(5000));
          self->finishSave(name, true, {});
          return;
        }
        window->toasts().show("Saved " + name + ". Loading channels...", toolkit::Millis(5000));
        shell->handleCategories().then(
            self.data(),
            [self, home, name](const toolkit::Done&) {
              // The shell is looked up again because it may have gone while the categories loaded.
              // It is refreshed even when this page no longer exists.
              if (ShellScreens* mounted = home.get()) mounted->refreshShell(false);
              if (self) self->finishSave(name, true, {});
            },
            [self, name](const toolkit::FutureError& error) {
              if (self) self->finishSave(name, false, QString::fromStdString(error.message));
            });
      },
      [self, name](const toolkit::FutureError& error) {
        if (self) self->finishSave(name, false, QString::fromStdString(error.message));
      });
}

// Common end of the save callbacks. An empty failure means there is nothing to report. saving_ is
// cleared before updateCard so that the button leaves "Saving...".
void FreeStreamsPreviewPage::finishSave(const QString& name, bool closeWithTrue, const QString& failure) {
  saving_ = false;
  if (!failure.isEmpty()) {
    logI("Failed to save free stream provider: " + failure);
    context_.toasts().show("Unable to save this playlist: " + failure, toolkit::Millis(5000));
  }
  Q_UNUSED(name);
  updateCard();
  if (closeWithTrue) closePage(true);
}

// Acts on the mouse release over the two label buttons and swallows it; everything else goes on to
// QWidget. A click on the save button once the playlist is saved is swallowed without effect.
bool FreeStreamsPreviewPage::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::MouseButtonRelease) return QWidget::eventFilter(watched, event);
  if (watched == close_button_) {
    closePage();
    return true;
  }
  if (watched == save_button_) {
    const catalog::CatalogService* service = serviceOf(context_);
    if (!saving_ && !(service && FreeStreamsRepository::isPlaylistSaved(*service, view_.playlist.downloadUrl)))
      savePlaylist();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void FreeStreamsPreviewPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (overlay_) overlay_->setGeometry(rect());
}

// With a result, as after a save, this page's own route is removed, whichever route is on top by
// then. Without one the navigator is asked for a normal pop. A page that sits in no route does
// nothing.
void FreeStreamsPreviewPage::closePage(const QVariant& result) {
  if (toolkit::Route* mine = toolkit::Route::of(this)) {
    if (result.isValid()) {
      context_.navigator().removeRoute(mine, result);
    } else {
      context_.navigator().maybePop();
    }
  }
}

}  // namespace app::free_streams
