#pragma once
// A LibVLC function table whose playback and sound entries record each call
// before forwarding it to the real LibVLC, so tests can see the order of
// calls and the sound each player was given while real playback goes on.
// GUI thread only (the player calls these on its thread).
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "libvlc_functions.h"

namespace orvel::player::testing {

struct FunctionSpy {
  // "stop", "add_option <text>", "set_media", "play", "set_time <ms>", ...
  static std::vector<std::string>& Calls();
  // Last (mute, volume) given to each player; -1 while never set.
  struct Sound {
    int mute = -1;
    int volume = -1;
  };
  static std::map<libvlc_media_player_t*, Sound>& SoundOf();
  static void Clear();
  static LibVlcFunctions Table();
};

}  // namespace orvel::player::testing
