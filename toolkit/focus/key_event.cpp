/*
 * Classifies navigation keys and merges release and press pairs into repeats. The filter holds at
 * most one release: the next press absorbs it or hands it back as flushed, another held release
 * pushes it out, and otherwise the owner takes it.
 */
#include "focus/key_event.h"

#include "focus/gamepad_keys.h"

namespace toolkit {

namespace {
// X11 key codes of Return, Space and keypad Enter.
constexpr quint32 kX11Return = 36;
constexpr quint32 kX11Space = 65;
constexpr quint32 kX11KeypadEnter = 104;
}  // namespace

bool isSelectKeyEvent(const KeyEvent& event) {
  switch (event.key) {
    case Qt::Key_Select:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
    case kKeyGamepadA:
      return true;
    default:
      break;
  }
  // Reached when the logical key does not select: gamepad X with scan code 0x10001 still does, as
  // 0x10000 + 1.
  return event.scanCode == kX11Return || event.scanCode == kX11Space || event.scanCode == kX11KeypadEnter ||
         event.scanCode == kScanGamepadButton + 1;
}

bool isBackKey(int key) { return key == Qt::Key_Escape || key == Qt::Key_Back || key == kKeyGamepadB; }

bool isArrowKey(int key) {
  return key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
}

KeyPhaseFilter::Decision KeyPhaseFilter::onPress(int key, Qt::KeyboardModifiers modifiers, quint32 scan_code,
                                                 const QString& text, bool auto_repeat, quint64 timestamp) {
  Decision decision;
  decision.action = Action::Deliver;
  decision.event = KeyEvent{auto_repeat ? KeyPhase::Repeat : KeyPhase::Down, key, modifiers, scan_code, text};
  if (pending_) {
    pending_ = false;
    // A release at 500 and a press of the same key at 500 give one Repeat and no Up. With the
    // press at 501, the Up comes back in flushed beside the Down.
    if (pending_event_.key == key && timestamp == pending_timestamp_) {
      decision.event.phase = KeyPhase::Repeat;  // the release was the first half of a repeat pair
    } else {
      decision.flushed = pending_event_;
    }
  }
  return decision;
}

KeyPhaseFilter::Decision KeyPhaseFilter::onRelease(int key, Qt::KeyboardModifiers modifiers, quint32 scan_code,
                                                   bool auto_repeat, quint64 timestamp) {
  Decision decision;
  if (auto_repeat) return decision;  // Drop
  // Must be read before pending_event_ is overwritten below, or the older key would lose its Up.
  if (pending_) decision.flushed = pending_event_;
  decision.action = Action::HoldRelease;
  decision.event = KeyEvent{KeyPhase::Up, key, modifiers, scan_code, QString()};
  pending_ = true;
  pending_event_ = decision.event;
  pending_timestamp_ = timestamp;
  return decision;
}

// Call only while hasPendingRelease() is true: the stored event stays, so a second call would
// return the same release again.
KeyEvent KeyPhaseFilter::takePendingRelease() {
  pending_ = false;
  return pending_event_;
}

}  // namespace toolkit
