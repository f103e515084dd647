// The full live sheet's strip of channels watched before, newest first,
// and the start of one of them.
#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QScrollArea>
#include <QScrollBar>

#include "bottom_sheet/live_tv_bottom_sheet.h"
#include "bottom_sheet/sheet_control.h"
#include "bottom_sheet/sheet_playback_ports.h"
#include "catalog/channel_provider_label.h"
#include "state/globals.h"
#include "utils/bidi_isolate.h"
#include "utils/logger.h"
#include "utils/toasts.h"
#include "window_context/window_context.h"

namespace app {

QStringList LiveTVBottomSheet::historyLabels() const {
  QStringList out;
  for (const auto& entry : shown_history_) out << entry.channel.name;
  return out;
}

// Gives the indexes that have a widget right now, which can be fewer than the entries, since only
// cards near the visible part are built.
QList<int> LiveTVBottomSheet::builtHistoryCards() const {
  QList<int> out;
  for (const auto& [i, card] : history_cards_) out << i;
  return out;
}

// Cards are keyed by position, not by channel, so a new history list is applied by refilling the
// cards that exist, retiring those past the new end and letting syncHistoryCards() build what is
// missing.
void LiveTVBottomSheet::refreshHistory() {
  shown_history_ = sheet::shownHistory(ports_.channelHistory());
  const int n = int(shown_history_.size());
  // Only a change between empty and filled lets the strip ask for focus again: going from 0 to 3
  // entries does, from 3 to 5 does not. A negative earlier count matches neither test.
  if ((last_history_count_ == 0 && n != 0) || (last_history_count_ > 0 && n == 0)) history_focus_requested_ = false;
  last_history_count_ = n;
  // Cards sit at fixed positions (index * pitch), so the strip's extent and a
  // card's place are known without building the cards in between.
  history_area_->widget()->setFixedSize(n == 0 ? QSize(140, 50) : QSize(n * sheet::kCardPitch, 81));
  for (auto it = history_cards_.begin(); it != history_cards_.end();) {
    if (it->first >= n) {
      // This index has no entry any more, and fillHistoryCard() would read past the end of the
      // list.
      retireHistoryCard(it->second);
      it = history_cards_.erase(it);
    } else {
      fillHistoryCard(it->first, it->second);
      ++it;
    }
  }
  syncHistoryCards();
  // Built once, the first time the list is empty; later refreshes only show or hide it.
  if (n == 0 && !history_placeholder_) {
    history_placeholder_ =
        new sheet::SheetControl(history_area_->widget(), sheet::SheetControl::Kind::placeholder, "HistoryPlaceholder");
    history_placeholder_->setLabel("No History Yet\nStart Watching!");
    history_placeholder_->setContentsMargins(5, 0, 5, 0);
    history_placeholder_->node()->setOnKey(
        [this](toolkit::FocusNode&, const toolkit::KeyEvent& event) { return placeholderKey(event); });
    connect(history_placeholder_->node(), &toolkit::FocusNode::focusChanged, this, [this](bool focused) {
      if (focused) updateSelection(0, "history");
    });
    history_placeholder_->move(0, 0);
  }
  if (history_placeholder_) history_placeholder_->setVisible(n == 0);
  if (!history_focus_requested_ && !build_.openedDueToPause && last_history_count_ >= 0) {
    // The strip takes the first focus once it has something to focus.
    history_focus_requested_ = true;
    QPointer<LiveTVBottomSheet> self(this);
    // Queued, so the lookup inside sees the cards as they stand on a later turn of the event loop
    // rather than in the middle of this refresh.
    QMetaObject::invokeMethod(
        this, [self] {
          if (!self) return;
          toolkit::FocusNode* node = nullptr;
          // isVisible() is also false while an ancestor is hidden, so a card in a sheet not yet on
          // screen is passed over.
          if (auto found = self->history_cards_.find(0); found != self->history_cards_.end() &&
                                                         found->second->parentWidget()->isVisible()) {
            node = found->second->node();
          } else if (self->history_placeholder_ && self->history_placeholder_->isVisible()) {
            node = self->history_placeholder_->node();
          }
          if (node && node->canRequestFocus()) {
            node->requestFocus();
            self->updateSelection(0, "history");
          }
        }, Qt::QueuedConnection);
  }
}

// Turns the scroll position into the indexes to build, both ends included. If the pitch were 100
// and the margin 2, a scroll of 250 in a 300 wide viewport would give 2 - 2 = 0 to 549 / 100 + 2 =
// 7, capped at the last entry. An empty list gives a last index of -1, so nothing is built.
std::pair<int, int> LiveTVBottomSheet::historyBuildRange() const {
  const int n = int(shown_history_.size());
  const int left = history_area_->horizontalScrollBar()->value();
  // At least one pixel, so that a viewport without a width still covers the card at the scroll
  // position.
  const int shown = std::max(history_area_->viewport()->width(), 1);
  const int first = std::max(0, left / sheet::kCardPitch - kHistoryCardMargin);
  const int last = std::min(n - 1, (left + shown - 1) / sheet::kCardPitch + kHistoryCardMargin);
  return {first, last};
}

void LiveTVBottomSheet::syncHistoryCards() {
  if (!history_area_) return;
  const auto [first, last] = historyBuildRange();
  for (auto it = history_cards_.begin(); it != history_cards_.end();) {
    const int i = it->first;
    // The selected card stays: it holds the focus, and its key handler may be running.
    const bool keep = (i >= first && i <= last) || i == selected_history_ || it->second->node()->hasFocus();
    if (keep) {
      ++it;
    } else {
      retireHistoryCard(it->second);
      it = history_cards_.erase(it);
    }
  }
  // historyCard() returns a card that already exists, so this builds only the gaps.
  for (int i = first; i <= last; ++i) historyCard(i);
}

// Deleting the holder deletes the card inside it. The caller must erase the map entry at once, as
// both callers do, or a dangling pointer would stay behind.
void LiveTVBottomSheet::retireHistoryCard(sheet::SheetControl* card) {
  QWidget* holder = card->parentWidget();
  // Refuses focus first, so that a card waiting for its deletion cannot take it.
  card->node()->setCanRequestFocus(false);
  holder->hide();
  // Later, not now: the card's own key or focus handler may be on the stack.
  holder->deleteLater();
}

// Returns the card at this index, building it on first use, or null when the index has no entry.
sheet::SheetControl* LiveTVBottomSheet::historyCard(int i) {
  if (!history_area_ || i < 0 || i >= int(shown_history_.size())) return nullptr;
  if (auto found = history_cards_.find(i); found != history_cards_.end()) return found->second;
  auto* holder = new QWidget(history_area_->widget());
  holder->setFixedSize(sheet::kCardPitch, 81);
  holder->move(i * sheet::kCardPitch, 0);
  auto* card = new sheet::SheetControl(holder, sheet::SheetControl::Kind::card, QString("HistoryItem_%1").arg(i));
  card->setFixedSize(85, 75);
  card->move(3, 3);
  auto* badge = new QLabel(card);
  badge->setObjectName("PlexBadge");
  badge->setTextFormat(Qt::PlainText);
  badge->setStyleSheet("color: #FF9800; font-size: 9px; font-weight: 600; background: rgba(0,0,0,140);"
                       " border: 1px solid #FF9800; border-radius: 3px;");
  badge->move(2, 2);
  // The handlers keep the index, not the entry, so a card refilled with another channel needs no
  // new connections.
  card->node()->setOnKey([this, i](toolkit::FocusNode&, const toolkit::KeyEvent& event) { return historyKey(i, event); });
  connect(card->node(), &toolkit::FocusNode::focusChanged, this, [this, i](bool focused) {
    if (!focused) return;
    updateSelection(i, "history");
    scrollToCard(history_area_, i);
  });
  card->onClick = [this, i] {
    // The list may have become shorter since this card was built.
    if (i >= shown_history_.size()) return;
    // Copied before close(), so the launch does not depend on the sheet's list afterwards.
    const catalog::XChannelHistory entry = shown_history_[i];
    close();
    launchChannelFromHistory(entry);
  };
  history_cards_[i] = card;
  fillHistoryCard(i, card);
  // Qt leaves a child hidden when it is added to a parent already on screen, so it needs showing
  // here.
  holder->show();
  return card;
}

// The index must be within the list; it is not checked here. This also runs on cards in use, so
// each state is set both ways, such as hiding the badge when the channel is no longer a Plex one.
void LiveTVBottomSheet::fillHistoryCard(int i, sheet::SheetControl* card) {
  const catalog::XChannelHistory& entry = shown_history_[i];
  card->setChannelLabel(entry.channel.name, catalog::providerBesideName(context_, entry.providerName));
  card->setIcon(sheet::glyph::kLiveTv);
  card->setToolTip(catalog::channelNameWithProvider(context_, entry.channel.name, entry.providerName));
  card->setSelected(focus_area_ == "history" && selected_history_ == i);
  auto* badge = card->findChild<QLabel*>("PlexBadge");
  const bool plex = sheet::isPlexChannel(entry.channel);
  badge->setVisible(plex);
  if (plex) {
    badge->setText(sheet::formatPlexProviderLabel(entry.providerName.isEmpty() ? QStringLiteral("Plex")
                                                                              : entry.providerName));
    // The badge is in no layout, so it has to be resized to its new text by hand.
    badge->adjustSize();
  }
}

toolkit::KeyResult LiveTVBottomSheet::historyKey(int index, const toolkit::KeyEvent& event) {
  using toolkit::KeyPhase;
  using toolkit::KeyResult;
  if (event.phase == KeyPhase::Up) {
    if (event.key == Qt::Key_Left || event.key == Qt::Key_Right) stopKeyRepeat();
    return KeyResult::Ignored;
  }
  if (event.phase != KeyPhase::Down) return KeyResult::Ignored;
  resetCloseTimer();
  switch (event.key) {
    case Qt::Key_Left:
    // The move itself is left to startKeyRepeat(); the release branch above ends it.
    case Qt::Key_Right: startKeyRepeat(event.key, "history"); return KeyResult::Handled;
    case Qt::Key_Up:
      if (key_repeating_) return KeyResult::Handled;
      focusTransport(Transport::menu);
      return KeyResult::Handled;
    case Qt::Key_Down:
      if (!action_cards_.empty()) {
        if (key_repeating_) return KeyResult::Handled;
        // Keeps the column where it can: with 4 action cards, index 2 goes to card 2, while index
        // 6 goes to card 0.
        const int target = index < int(action_cards_.size()) ? index : 0;
        updateSelection(target, "actions");
        if (auto found = action_cards_.find(target); found != action_cards_.end()) found->second->node()->requestFocus();
        return KeyResult::Handled;
      }
      break;
    default: break;
  }
  if (toolkit::isSelectKeyEvent(event)) {
    if (index < shown_history_.size()) {
      const catalog::XChannelHistory entry = shown_history_[index];
      close();
      launchChannelFromHistory(entry);
    }
    // Handled even when the entry is gone, so the key press goes no further.
    return KeyResult::Handled;
  }
  if (toolkit::isBackKey(event.key)) {
    close();
    return KeyResult::Handled;
  }
  return KeyResult::Ignored;
}

toolkit::KeyResult LiveTVBottomSheet::placeholderKey(const toolkit::KeyEvent& event) {
  using toolkit::KeyResult;
  if (event.phase != toolkit::KeyPhase::Down) return KeyResult::Ignored;
  resetCloseTimer();
  switch (event.key) {
    case Qt::Key_Left:
    // There is nothing to move to, but the keys are consumed so they do not act elsewhere.
    case Qt::Key_Right: return KeyResult::Handled;
    case Qt::Key_Up: focusTransport(Transport::menu); return KeyResult::Handled;
    case Qt::Key_Down:
      if (auto found = action_cards_.find(0); found != action_cards_.end()) {
        updateSelection(0, "actions");
        found->second->node()->requestFocus();
        return KeyResult::Handled;
      }
      break;
    default: break;
  }
  if (toolkit::isBackKey(event.key)) {
    close();
    return KeyResult::Handled;
  }
  return KeyResult::Ignored;
}

// Both callers close the sheet first, so the callbacks capture the window context and the ports
// instead of the sheet. Plex channels go through a resume with a provider name, others through a
// plain channel launch.
void LiveTVBottomSheet::launchChannelFromHistory(const catalog::XChannelHistory& entry) {
  const catalog::XChannel& channel = entry.channel;
  toolkit::WindowContext* window = &context_;
  auto failed = [window](const QString& error) {
    logI("History launch failed: " + error);
    showToastShort(window, "Launch failed: " + error);
  };
  if (sheet::isPlexChannel(channel)) {
    SheetPlaybackPorts* ports = &ports_;
    const auto provider =
        sheet::lookupPlexProviderName(ports_.channelHistory(), channel, globals(context_).currentProviderName());
    // The resume begins only when the toast's future completes.
    showToastShort(window, "Loading " + isolatedText(channel.name) + QChar(0x2026)).then(window, [window, ports, channel, provider, failed](const toolkit::Done&) {
      ports->resumePlexChannel(channel, provider)
          .then(
              window,
              [window, channel](const bool& started) {
                // A false result is a failure without an error, so it gets its own message and
                // skips the log.
                if (!started) showToastShort(window, "Failed to start " + isolatedText(channel.name));
              },
              [failed](const toolkit::FutureError& error) { failed(QString::fromStdString(error.message)); });
    });
    return;
  }
  // Success needs no action here; only an error is logged and shown.
  ports_.launchChannel(ChannelLaunch::fromHistory(entry)).then(window, {}, [failed](const toolkit::FutureError& error) {
    failed(QString::fromStdString(error.message));
  });
}

}  // namespace app
