// The live sheet's action card row: search, the timeshift steps, the
// favourite, the track dialogs, multiview, clearing the history, settings.
#include <QCoreApplication>
#include <QDateTime>
#include <QHBoxLayout>
#include <QMetaObject>
#include <QScrollArea>

#include "bottom_sheet/favorite_channels.h"
#include "bottom_sheet/live_tv_bottom_sheet.h"
#include "bottom_sheet/sheet_control.h"
#include "bottom_sheet/sheet_playback_ports.h"
#include "dialogs/track_selection_dialog.h"
#include "ports/shell_screens.h"
#include "state/globals.h"
#include "utils/bidi_isolate.h"
#include "utils/logger.h"
#include "utils/toasts.h"
#include "window_context/window_context.h"

namespace app {

namespace {
// Null when no shell is registered or when the reference no longer leads to one, so callers test
// the result before use.
ShellScreens* shellOf(toolkit::WindowContext& context) {
  return context.hasService<ShellScreensRef>() ? context.service<ShellScreensRef>().get() : nullptr;
}
}  // namespace

// Builds the row from the present state: channel, archive, timeshift mode, favourite and tracks.
// An item's place in the list is also the index of its card, so the order here is the order on
// screen. The callbacks hold the sheet through a QPointer, and hold the window for work that goes
// on after the sheet has closed.
std::vector<LiveTVBottomSheet::ActionItem> LiveTVBottomSheet::actionItems() {
  std::vector<ActionItem> items;
  toolkit::WindowContext* window = &context_;
  SheetPlaybackPorts* ports = &ports_;
  QPointer<LiveTVBottomSheet> self(this);
  auto closeSheet = [self] {
    if (self) self->close();
  };
  items.push_back({"Search", sheet::glyph::kSearch, [window, closeSheet] {
                     closeSheet();
                     if (auto* shell = shellOf(*window)) shell->openSearchList();
                   }});
  if (channel_ && hasArchive()) {
    // Copied into the callbacks, so a step acts on the channel its card was built for even if
    // channel_ is replaced meanwhile.
    const catalog::XChannel channel = *channel_;
    // Wraps a timeshift call as a card action that does nothing once the sheet is gone. The toast
    // is passed as a function, so its position text can be read after the step instead of when the
    // row is built.
    auto step = [self](const QString& what, std::function<toolkit::Future<toolkit::Done>()> run,
                       std::function<QString()> toast) {
      return [self, what, run, toast] {
        if (self) self->runTimeshiftStep(what, run, toast);
      };
    };
    auto position = [ports] { return ports->timeshiftPositionString(); };
    items.push_back({"Rewind 30s", sheet::glyph::kReplay30,
                     step("Rewind", [ports, channel] { return ports->rewindTimeshift(30, channel); },
                          [position] { return "Rewound 30s (" + position() + ")"; })});
    items.push_back({"Rewind 2m", sheet::glyph::kFastRewind,
                     step("Rewind", [ports, channel] { return ports->rewindTimeshift(120, channel); },
                          [position] { return "Rewound 2m (" + position() + ")"; })});
    // In timeshift the row offers moves relative to the buffer; outside it, jumps to programme
    // starts. The two rewinds above are there in both cases, as they are a way into the past from
    // live.
    if (ports_.isInTimeshiftMode()) {
      items.push_back({"Forward 30s", sheet::glyph::kForward30,
                       step("Fast forward", [ports, channel] { return ports->fastForwardTimeshift(channel); },
                            [position] { return "Fast forward 30s (" + position() + ")"; })});
      items.push_back({"Jump -25%", sheet::glyph::kSkipPrevious,
                       step("Jump", [ports, channel] { return ports->jumpToTimeshiftPosition(0.25, channel); },
                            [position] { return "Jumped to 25% (" + position() + ")"; })});
      items.push_back({"Jump -75%", sheet::glyph::kFirstPage,
                       step("Jump", [ports, channel] { return ports->jumpToTimeshiftPosition(0.75, channel); },
                            [position] { return "Jumped to 75% (" + position() + ")"; })});
      // At 30 seconds behind or less there is no card; from 31 on it appears.
      if (ports_.timeshiftPositionSeconds() > 30) {
        // Leaving timeshift starts the channel at live: one launch.
        items.push_back({"Go Live", sheet::glyph::kLiveTv,
                         step("Go live", [ports, channel] { return ports->exitTimeshiftMode(channel); },
                              [] { return QStringLiteral("Returned to live TV"); })});
      }
      const QString text = ports_.timeshiftPositionString();
      // A card with an empty action: it just shows the position. Clicks and the select key test
      // the action before calling it.
      if (text != "LIVE") items.push_back({text, sheet::glyph::kSchedule, {}});
    } else {
      items.push_back({"Start of Show", sheet::glyph::kReplay,
                       step("Start of show", [ports, channel] { return ports->jumpToCurrentProgramStart(channel); },
                            [position] { return "Jumped to start of show (" + position() + ")"; })});
      items.push_back({"Previous Show", sheet::glyph::kSkipPrevious,
                       step("Previous show", [ports, channel] { return ports->jumpToPreviousProgramStart(channel); },
                            [position] { return "Jumped to previous show (" + position() + ")"; })});
    }
  }
  if (channel_) {
    const QString provider = globals(context_).currentProviderName();
    // This fixes the label and icon only; toggleFavorite() asks again when the card is pressed.
    const bool favourite = isFavoriteChannel(context_, provider, channel_->streamId);
    items.push_back({favourite ? "Unfavorite" : "Favorite",
                     favourite ? sheet::glyph::kFavorite : sheet::glyph::kFavoriteBorder,
                     [self] {
                       if (self) self->toggleFavorite();
                     }});
  }
  const QVariantList tracks = globals(context_).tracksInfo();
  items.push_back({"Audio", sheet::glyph::kAudiotrack, [window] { openAudioSelectionDialog(*window); },
                   sheet::audioTrackCount(tracks)});
  items.push_back({"CC", sheet::glyph::kClosedCaption, [window] { openCCSelectionDialog(*window); },
                   sheet::subtitleTrackCount(tracks)});
  items.push_back({"Multi-View", sheet::glyph::kGridView, [window, closeSheet] {
                     closeSheet();
                     // The reference is copied and resolved again inside the queued call, so a
                     // shell that has gone by then is skipped. Queuing on qApp, not on the sheet,
                     // lets the call survive the sheet's closing and run in a later pass of the
                     // event loop.
                     const ShellScreensRef shell =
                         window->hasService<ShellScreensRef>() ? window->service<ShellScreensRef>() : ShellScreensRef{};
                     QMetaObject::invokeMethod(
                         qApp, [shell] { if (ShellScreens* s = shell.get()) s->enableMultiViewMode(); },
                         Qt::QueuedConnection);
                   }});
  items.push_back({"Clear History", sheet::glyph::kDelete, [ports, closeSheet] {
                     // The history is cleared while the sheet is still open, before the close is
                     // asked for.
                     ports->clearChannelHistory();
                     closeSheet();
                   }});
  items.push_back({"Settings", sheet::glyph::kSettings, [window, closeSheet] {
                     closeSheet();
                     // The timer belongs to the window, so it still fires 100 ms later when the
                     // sheet is gone. Focus is dropped first, then the shell gets the right arrow.
                     window->clock().singleShot(toolkit::Millis(100), window, [window] {
                       if (auto* primary = window->focus().primaryFocus()) primary->unfocus();
                       if (auto* shell = shellOf(*window)) shell->handleRightArrow();
                     });
                   }});
  return items;
}

// Adds or removes the shown channel and closes the sheet on each of these paths. Without a channel
// it does nothing and the sheet stays open.
void LiveTVBottomSheet::toggleFavorite() {
  if (!channel_) return;
  const catalog::XChannel channel = *channel_;
  Globals& g = globals(context_);
  const QString provider = g.currentProviderName();
  // Removal is tried before the provider check, so the missing-provider message concerns adding
  // alone.
  if (isFavoriteChannel(context_, provider, channel.streamId)) {
    removeFavoriteChannel(context_, provider, channel.streamId);
    close();
    return;
  }
  if (provider.isEmpty()) {
    showToastShort(&context_, "Cannot favorite: Missing provider context.");
    close();
    return;
  }
  catalog::XChannelHistory entry{provider, g.currentCategoryIndex(), context_.clock().epochMillis(), channel};
  toolkit::WindowContext* window = &context_;
  // The continuation is tied to the window and owns a copy of the channel, because the sheet is
  // closed right after this call and may not exist when the store answers.
  addFavoriteChannel(context_, entry).then(window, [window, channel](const bool&) {
    showToastShort(window, "Added " + isolatedText(channel.name) + " to favorites.");
  });
  close();
}

QStringList LiveTVBottomSheet::actionLabels() const {
  QStringList out;
  for (const auto& item : items_) out << item.label;
  return out;
}

// Brings the cards in line with a freshly built item list, reusing them by index. With an archive
// channel the row has 11 items at live and up to 14 in timeshift; going back to live hides cards
// 11 to 13 and a later return shows them again. New cards are made just for indexes not seen
// before.
void LiveTVBottomSheet::refreshActions() {
  items_ = actionItems();
  for (int i = 0; i < int(items_.size()); ++i) {
    auto found = action_cards_.find(i);
    sheet::SheetControl* card = nullptr;
    if (found == action_cards_.end()) {
      card = new sheet::SheetControl(action_area_->widget(), sheet::SheetControl::Kind::card,
                                     QString("ActionItem_%1").arg(i));
      card->setContentsMargins(3, 3, 3, 3);
      // The holder gives the card its fixed pitch in the row. Showing and hiding is done on the
      // holder, so a hidden card leaves no gap.
      auto* holder = new QWidget(action_area_->widget());
      holder->setFixedSize(sheet::kCardPitch, 85);
      card->setParent(holder);
      card->move(3, 9);
      action_row_->addWidget(holder);
      // The handlers capture the index, not the item, so a reused card acts on whatever the latest
      // refresh put in that place.
      card->node()->setOnKey([this, i](toolkit::FocusNode&, const toolkit::KeyEvent& event) { return actionKey(i, event); });
      // Focus may arrive by a key, by code or by traversal; handling it here keeps the selection
      // and the scroll position right in each case. Losing focus changes nothing.
      connect(card->node(), &toolkit::FocusNode::focusChanged, this, [this, i](bool focused) {
        if (!focused) return;
        updateSelection(i, "actions");
        scrollToCard(action_area_, i);
      });
      card->onClick = [this, i] {
        // The row may have become shorter since the card was made, and an item may have no action.
        if (i < int(items_.size()) && items_[i].action) items_[i].action();
      };
      action_cards_[i] = card;
    } else {
      card = found->second;
    }
    card->parentWidget()->show();
    card->setLabel(items_[i].label);
    card->setIcon(items_[i].icon);
    card->setBadge(items_[i].badge);
    card->setSelected(focus_area_ == "actions" && selected_action_ == i);
  }
  // Surplus cards are hidden, not deleted, so the map keeps its indexes from 0 up without holes.
  for (auto& [i, card] : action_cards_) {
    if (i >= int(items_.size())) card->parentWidget()->hide();
  }
  // The scroll area does not resize its strip, so the strip has to take its new width itself.
  action_area_->widget()->adjustSize();
}

toolkit::KeyResult LiveTVBottomSheet::actionKey(int index, const toolkit::KeyEvent& event) {
  using toolkit::KeyPhase;
  using toolkit::KeyResult;
  // Releasing an arrow ends the repeat started on its press. The system's own repeat events are
  // dropped below, since held movement comes from the sheet's timer.
  if (event.phase == KeyPhase::Up) {
    if (event.key == Qt::Key_Left || event.key == Qt::Key_Right) stopKeyRepeat();
    return KeyResult::Ignored;
  }
  if (event.phase != KeyPhase::Down) return KeyResult::Ignored;
  resetCloseTimer();
  switch (event.key) {
    case Qt::Key_Up: {
      // While a held arrow is running along the row, Up is swallowed so that focus does not jump
      // to the history in the middle of it.
      if (key_repeating_) return KeyResult::Handled;
      if (shown_history_.isEmpty()) {
        if (!history_placeholder_ || !history_placeholder_->isVisible()) return KeyResult::Ignored;
        history_placeholder_->node()->requestFocus();
        updateSelection(0, "history");
        return KeyResult::Handled;
      }
      // Goes to the history card with the same index, or to the first if there is none: with three
      // history cards, action 2 leads to card 2 and action 7 to card 0.
      const int target = index < int(shown_history_.size()) ? index : 0;
      sheet::SheetControl* card = historyCard(target);
      if (!card) return KeyResult::Ignored;
      updateSelection(target, "history");
      card->node()->requestFocus();
      return KeyResult::Handled;
    }
    case Qt::Key_Left:
    case Qt::Key_Right: startKeyRepeat(event.key, "actions"); return KeyResult::Handled;
    default: break;
  }
  if (toolkit::isSelectKeyEvent(event)) {
    if (index < int(items_.size()) && items_[index].action) {
      // A copy, because the action may lead to refreshActions(), which replaces items_ and would
      // destroy the function while it runs.
      auto action = items_[index].action;
      action();
    }
    // Handled even for a card without an action, so the key does not go on to do something else.
    return KeyResult::Handled;
  }
  if (toolkit::isBackKey(event.key)) {
    close();
    return KeyResult::Handled;
  }
  return KeyResult::Ignored;
}

}  // namespace app
