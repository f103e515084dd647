/*
 * Stores the host's track reports in the window's globals and works out which audio and subtitle
 * track to select from them. received() checks a report, replaces that kind's list, rebuilds the
 * combined one, and runs the automatic choice while that kind is still unchosen. Nothing is sent
 * from here: the caller acts on the returned picks. newMedia() has to run at a media change, or
 * the flags of the previous media keep the choice closed.
 */
#include "services/track_picks.h"

#include <string>
#include <utility>

#include "player_channel/player_channel.h"
#include "services/track_selection.h"
#include "state/globals.h"
#include "utils/codec_variant.h"
#include "utils/logger.h"
#include "window_context/window_context.h"

namespace app {

using toolkit::codec::EncodableList;
using toolkit::codec::EncodableMap;
using toolkit::codec::EncodableValue;

namespace {

// The host sends a list of track maps; none when it sent something else.
std::optional<QVariantList> readTrackList(const char* which, const EncodableValue& value) {
  if (auto* list = value.get_if<EncodableList>()) {
    for (const auto& item : *list) {
      // One bad item rejects the whole list, so the globals keep the earlier report instead of a
      // partial one.
      if (!item.is<EncodableMap>()) {
        logW(QStringLiteral("NativeAppCommunication: Error processing %1 List: an item is not a map").arg(which));
        return std::nullopt;
      }
    }
    return toVariant(value).toList();
  }
  // Null counts as an empty list, which clears the stored tracks of that kind; an unreadable value
  // leaves them.
  if (value.is_null()) return QVariantList{};
  logW(QStringLiteral("NativeAppCommunication: Error processing %1: unexpected form").arg(which));
  return std::nullopt;
}

}  // namespace

void TrackPicks::newMedia() {
  requested_ = false;
  audio_chosen_ = false;
  chosen_audio_.reset();
  subtitle_chosen_ = false;
}

bool TrackPicks::firstPlaying() { return !std::exchange(requested_, true); }

void TrackPicks::audioPicked(int id) {
  audio_chosen_ = true;
  chosen_audio_ = id;
}

std::optional<TrackPicks::Picks> TrackPicks::received(const char* which, const EncodableValue& value) {
  std::optional<QVariantList> tracks = readTrackList(which, value);
  if (!tracks) return std::nullopt;
  Globals& state = globals(context_);
  const bool audio = std::string(which) == player_channel::event::kAudioTracks;
  (audio ? state.audioTracks : state.spuTracks) = *tracks;
  state.setTracksInfo(state.audioTracks + state.spuTracks);
  Picks picks;
  // An empty report leaves the choice open, so tracks that arrive later still get their automatic
  // pick.
  if (tracks->isEmpty()) return picks;
  if (!audio && !subtitle_chosen_) {
    // The flag is set before the search, so a list without a match uses up the choice as well.
    subtitle_chosen_ = true;
    picks.subtitle = autoSelectSubtitle(*tracks);
  }
  if (audio && !audio_chosen_) {
    audio_chosen_ = true;
    // The result is only returned; chosenAudio() does not report it until audioPicked() is called
    // with it.
    picks.audio = autoSelectAudio(*tracks);
  }
  return picks;
}

std::optional<int> TrackPicks::autoSelectAudio(const QVariantList& tracks) {
  const QString preference = globals(context_).defaultAudioLanguage().trimmed().toLower();
  std::optional<int> id = chooseAudioTrack(tracks, preference);
  if (id)
    logI(QStringLiteral("NativeAppCommunication: autoSelectAudio choosing track %1 for language %2")
             .arg(*id)
             .arg(preference));
  return id;
}

std::optional<int> TrackPicks::autoSelectSubtitle(const QVariantList& tracks) {
  const QString preference = globals(context_).defaultSubtitleLanguage().trimmed();
  if (preference.isEmpty()) return std::nullopt;
  std::optional<SubtitleChoice> choice = chooseSubtitleTrack(tracks, preference);
  if (!choice) {
    // Only a list that holds subtitles says that none matched.
    logI(QStringLiteral("NativeAppCommunication: autoSelectSubtitles - No subtitle track found matching \"%1\".")
             .arg(preference.toLower()));
    return std::nullopt;
  }
  logI(QStringLiteral("NativeAppCommunication: autoSelectSubtitles choosing track %1 for language %2%3")
           .arg(choice->id)
           .arg(preference.toLower(), choice->forced ? QStringLiteral(" (forced fallback)") : QString()));
  return choice->id;
}

}  // namespace app
