#pragma once
// Game-pad buttons as key events (gamepad_input.h sends them). Qt has no key
// codes for them: these lie in the free top of Qt's special-key range, below
// the modifier bits. A pad's physical button n travels in the native scan
// code as kScanGamepadButton + n, above every X11 key code. In the key sets
// (key_event.h) button A and physical button 1 select, button B goes back.
#include <QtGlobal>

namespace toolkit {

inline constexpr int kKeyGamepadA = 0x01fe0001;
inline constexpr int kKeyGamepadB = 0x01fe0002;
inline constexpr int kKeyGamepadX = 0x01fe0003;
inline constexpr int kKeyGamepadY = 0x01fe0004;
inline constexpr quint32 kScanGamepadButton = 0x10000;

}  // namespace toolkit
