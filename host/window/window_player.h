#pragma once
// The player that a window gets from its factory.
//
// `video` is the widget that shows the single player's picture, a child of
// the window that the player places with PlayerControl::Resize; it may be
// null for a player that shows nothing. The window owns both and destroys the
// player after its channel handler and its engine.

#include <functional>
#include <memory>

#include "channel/player_control.h"

class QWidget;

namespace orvel::window {

struct WindowPlayer {
  std::unique_ptr<channel::PlayerControl> player;
  QWidget* video = nullptr;
};

// Makes the player of a window; `parent` is the window. An empty player is a
// failure of the window's start-up.
using PlayerFactory = std::function<WindowPlayer(QWidget* parent)>;

}  // namespace orvel::window
