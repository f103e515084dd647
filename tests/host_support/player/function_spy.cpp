/*
 * Builds a copy of the LibVLC function table in which some entries note their arguments and then
 * call the real function, while the rest stay as they were. Playback calls go to the ordered list
 * in Calls(), mute and volume only to SoundOf(). Both stores are shared by all tables in the
 * process and grow until Clear(), so a test that needs a fresh record clears them first.
 */
#include "host_support/player/function_spy.h"

namespace orvel::player::testing {
namespace {
LibVlcFunctions& Real() {
  static LibVlcFunctions real = GetLibVlcFunctions();
  return real;
}
}  // namespace

std::vector<std::string>& FunctionSpy::Calls() {
  static std::vector<std::string> calls;
  return calls;
}

std::map<libvlc_media_player_t*, FunctionSpy::Sound>& FunctionSpy::SoundOf() {
  static std::map<libvlc_media_player_t*, Sound> sound;
  return sound;
}

void FunctionSpy::Clear() {
  Calls().clear();
  SoundOf().clear();
}

// The lambdas capture nothing, as a plain function pointer requires, and so reach the log and the
// real table through static functions. Each one records before it forwards, so the entry is there
// even while the real call is still running.
LibVlcFunctions FunctionSpy::Table() {
  LibVlcFunctions f = Real();
  f.libvlc_media_player_stop = [](libvlc_media_player_t* p) {
    Calls().push_back("stop");
    Real().libvlc_media_player_stop(p);
  };
  f.libvlc_media_add_option = [](libvlc_media_t* m, const char* option) {
    Calls().push_back(std::string("add_option ") + option);
    Real().libvlc_media_add_option(m, option);
  };
  f.libvlc_media_player_set_media = [](libvlc_media_player_t* p, libvlc_media_t* m) {
    Calls().push_back("set_media");
    Real().libvlc_media_player_set_media(p, m);
  };
  f.libvlc_media_player_play = [](libvlc_media_player_t* p) {
    Calls().push_back("play");
    return Real().libvlc_media_player_play(p);
  };
  f.libvlc_media_player_set_time = [](libvlc_media_player_t* p, libvlc_time_t t) {
    Calls().push_back("set_time " + std::to_string(t));
    Real().libvlc_media_player_set_time(p, t);
  };
  f.libvlc_audio_set_mute = [](libvlc_media_player_t* p, int mute) {
    SoundOf()[p].mute = mute;
    Real().libvlc_audio_set_mute(p, mute);
  };
  f.libvlc_audio_set_volume = [](libvlc_media_player_t* p, int volume) {
    SoundOf()[p].volume = volume;
    return Real().libvlc_audio_set_volume(p, volume);
  };
  return f;
}

}  // namespace orvel::player::testing
