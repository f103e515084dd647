#pragma once
// Keys as the screens see them: one `KeyEvent` per key-down, key-repeat or
// key-up, and the two key sets of remote-style navigation.
//
// Select keys: Select, Enter/Return, keypad Enter and Space by their logical
// key, or Return, keypad Enter and Space by their X11 key code (so a layout
// that maps those physical keys to something else still selects). Back keys:
// Escape and Back (the "Go Back" / "Browser Back" key); Backspace is not one.
// Game pads (gamepad_input.h) add button A and the pad's physical button 1 to
// the select keys and button B to the back keys (codes in gamepad_keys.h).

#include <cstdint>
#include <optional>

#include <QKeyEvent>
#include <QString>

namespace toolkit {

enum class KeyPhase { Down, Repeat, Up };
enum class KeyResult { Handled, Ignored };

struct KeyEvent {
  KeyPhase phase = KeyPhase::Down;
  int key = 0;  // Qt::Key
  Qt::KeyboardModifiers modifiers;
  quint32 scanCode = 0;  // native key code; X11 key codes under xcb, 0 offscreen
  QString text;

  bool isDownOrRepeat() const { return phase != KeyPhase::Up; }
};

bool isSelectKeyEvent(const KeyEvent& event);
bool isBackKey(int key);
bool isArrowKey(int key);

// Turns Qt's key events into down / repeat / up. X11 reports a held key as
// release-and-press pairs: releases flagged as auto-repeat are dropped, and an
// unflagged release followed by a press of the same key with the same time
// stamp (servers without detectable auto-repeat) becomes one repeat. Because
// that pair can only be recognised when the press arrives, a plain release is
// held as pending; the owner delivers it with `takePendingRelease` when the
// current batch of input events has been processed.
class KeyPhaseFilter {
 public:
  enum class Action { Deliver, Drop, HoldRelease };
  struct Decision {
    Action action = Action::Drop;
    KeyEvent event;
    std::optional<KeyEvent> flushed;  // an older held release: deliver it before anything else
  };

  Decision onPress(int key, Qt::KeyboardModifiers modifiers, quint32 scan_code, const QString& text, bool auto_repeat,
                   quint64 timestamp);
  Decision onRelease(int key, Qt::KeyboardModifiers modifiers, quint32 scan_code, bool auto_repeat,
                     quint64 timestamp);
  bool hasPendingRelease() const { return pending_; }
  KeyEvent takePendingRelease();

 private:
  bool pending_ = false;
  KeyEvent pending_event_;
  quint64 pending_timestamp_ = 0;
};

}  // namespace toolkit
