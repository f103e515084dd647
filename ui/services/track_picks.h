#pragma once
// The playing media's tracks as the host reports them, and the automatic
// choice of its audio and subtitle track by the user's languages.
//
// The host answers "getTracksInfo" with its subtitle list, then its audio
// list: the window's track list is built from the two (audio first). They are
// asked for at the first Playing of each media and again whenever the host
// reports a stream added or removed (a live stream's come after Playing).
// The automatic choice runs once per media, so a later report of the same
// media never undoes the user's pick.
//
// Owned by the window's channel client, which sends the picks; writes the
// window's globals. GUI thread only.
#include <optional>

#include <QVariantList>

#include "codec/encodable_value.h"

namespace toolkit {
class WindowContext;
}

namespace app {

class TrackPicks {
 public:
  // What to choose of a report: the subtitle goes first (with its font size).
  struct Picks {
    std::optional<int> subtitle;
    std::optional<int> audio;
  };

  explicit TrackPicks(toolkit::WindowContext& context) : context_(context) {}

  // A new media: its own report and its own choice.
  void newMedia();
  // True at the first Playing of the media: its tracks are asked for.
  bool firstPlaying();
  // The host's list of `which` (event::kAudioTracks or event::kSpuTracks),
  // stored in the window's globals; none when it cannot be read (logged).
  std::optional<Picks> received(const char* which, const toolkit::codec::EncodableValue& tracks);
  // A pick, automatic or the user's, stands for the rest of the media.
  void audioPicked(int id);
  void subtitlePicked() { subtitle_chosen_ = true; }
  std::optional<int> chosenAudio() const { return chosen_audio_; }

 private:
  std::optional<int> autoSelectAudio(const QVariantList& tracks);
  std::optional<int> autoSelectSubtitle(const QVariantList& tracks);

  toolkit::WindowContext& context_;
  bool requested_ = false;
  bool audio_chosen_ = false;
  std::optional<int> chosen_audio_;
  bool subtitle_chosen_ = false;
};

}  // namespace app
