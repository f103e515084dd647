/*
 * Adapts a LibVLC-based player to the interface the main channel uses. Playback, volume and
 * multiview calls go straight to the owned player, while time, length and track queries and track
 * selection fetch the player's table of LibVLC functions and its current media player, check both,
 * and call LibVLC directly. A failed check gives 0, an empty list or false, so callers need no
 * separate test for a library that is not loaded. Placement goes through the optional video layer
 * first, and events come back through a wrapper that turns C texts into strings.
 */
#include "channel/vlc_player_control.h"

#include <algorithm>

namespace orvel::channel {
namespace {

// Building a std::string from a null pointer is undefined, so LibVLC's optional texts and event
// arguments pass through here first.
std::string Text(const char* text) { return text ? text : ""; }

// The media's elementary streams carry what the track list lacks: language,
// description and the audio channel count.
const libvlc_media_track_t* FindTrack(libvlc_media_track_t** tracks, unsigned count, int id,
                                      libvlc_track_type_t type) {
  // Id and type must both match, and null entries are skipped. With a count of 0 the array is
  // never read, so a null `tracks` is fine then.
  for (unsigned i = 0; i < count; ++i)
    if (tracks[i] && tracks[i]->i_id == id && tracks[i]->i_type == type) return tracks[i];
  return nullptr;
}

}  // namespace

// `player` must not be null: the methods and the destructor dereference it without a check.
VlcPlayerControl::VlcPlayerControl(std::unique_ptr<player::VLCPlayer> player, VideoLayer layer)
    : player_(std::move(player)), layer_(std::move(layer)) {}

VlcPlayerControl::~VlcPlayerControl() {
  // No event may reach a channel handler that is already gone.
  player_->SetEventCallback(nullptr);
}

bool VlcPlayerControl::SetMedia(const MediaRequest& r) {
  // The arguments go by position, and neighbours share a type (two ints, then three bools), so a
  // swapped pair would still compile.
  return player_->SetMedia(r.url, r.title, r.networkCacheMs, r.initialSeekPositionMs, r.isLiveStream,
                           r.supportsTimeshift, r.isInTimeshiftMode);
}

bool VlcPlayerControl::HasMedia() const { return player_->hasMedia(); }
void VlcPlayerControl::Play() { player_->Play(); }
void VlcPlayerControl::Pause() { player_->Pause(); }
// The UI's stop: its Stopped event goes back to the UI.
void VlcPlayerControl::StopInternal() { player_->StopInternal(false); }
bool VlcPlayerControl::IsPlaying() const { return player_->IsPlaying(); }

int64_t VlcPlayerControl::GetTime() const {
  const auto f = player_->Functions();
  libvlc_media_player_t* mp = player_->mediaPlayer();
  // While new media is being set the player still answers for the old one.
  if (!mp || !player_->hasMedia() || player_->mediaChanging() || !f.loaded || !f.libvlc_media_player_get_time)
    return 0;
  // LibVLC reports -1 when it has no time; the clamp turns that into the 0 the interface promises.
  return std::max<int64_t>(0, f.libvlc_media_player_get_time(mp));
}

int64_t VlcPlayerControl::GetLength() const {
  const auto f = player_->Functions();
  libvlc_media_player_t* mp = player_->mediaPlayer();
  if (!mp || !player_->hasMedia() || player_->mediaChanging() || !f.loaded || !f.libvlc_media_player_get_length)
    return 0;
  return std::max<int64_t>(0, f.libvlc_media_player_get_length(mp));
}

bool VlcPlayerControl::SeekTo(int64_t positionMs) { return player_->SeekTo(positionMs); }

void VlcPlayerControl::Resize(int x, int y, int width, int height) {
  // With a layer, a request for (100, 50, 1280, 720) moves the layer there and gives the player
  // (0, 0, 1280, 720), since its surfaces are positioned relative to the layer. Passing x and y on
  // as well would apply the offset twice.
  if (!layer_.place) return player_->Resize(x, y, width, height);
  layer_.place(QRect(x, y, width, height));
  player_->Resize(0, 0, width, height);
}

void VlcPlayerControl::EnsureZOrder() {
  if (layer_.lower) layer_.lower();
  player_->EnsureZOrder();
}

// Joins two LibVLC sources: the description list decides which tracks appear and in what order,
// and the media's elementary streams add details to entries with the same id.
std::vector<TrackDescription> VlcPlayerControl::Tracks(bool audio) const {
  std::vector<TrackDescription> result;
  const auto f = player_->Functions();
  libvlc_media_player_t* mp = player_->mediaPlayer();
  auto describe = audio ? f.libvlc_audio_get_track_description : f.libvlc_video_get_spu_description;
  // The list's release function is required before anything is fetched, so a list that could not
  // be freed is never requested.
  if (!mp || player_->mediaChanging() || !f.loaded || !describe || !f.libvlc_track_description_list_release)
    return result;

  libvlc_media_track_t** streams = nullptr;
  unsigned streamCount = 0;
  // LibVLC hands out the media with a reference the caller owns, hence the release at the end. The
  // stream details are optional: without them tracks still carry id and name.
  libvlc_media_t* media = f.libvlc_media_player_get_media ? f.libvlc_media_player_get_media(mp) : nullptr;
  if (media && f.libvlc_media_tracks_get && f.libvlc_media_tracks_release)
    streamCount = f.libvlc_media_tracks_get(media, &streams);

  libvlc_track_description_t* list = describe(mp);
  for (auto* entry = list; entry; entry = entry->p_next) {
    TrackDescription track;
    track.id = entry->i_id;
    track.name = Text(entry->psz_name);
    // An entry without a matching stream, such as the "off" entry with id -1, stays in the result
    // with empty language and description and 0 channels.
    if (auto* stream = FindTrack(streams, streamCount, entry->i_id, audio ? libvlc_track_audio : libvlc_track_text)) {
      track.language = Text(stream->psz_language);
      track.description = Text(stream->psz_description);
      // `audio` shares a union with the video and subtitle data, so it may be read only for an
      // audio stream; the flag is tested first for that reason.
      if (audio && stream->audio) track.channels = static_cast<int>(stream->audio->i_channels);
    }
    result.push_back(std::move(track));
  }
  // Freed only after the loop, which reads both structures; the result holds its own string copies
  // and stays valid.
  if (list) f.libvlc_track_description_list_release(list);
  if (streams) f.libvlc_media_tracks_release(streams, streamCount);
  if (media) f.libvlc_media_release(media);
  return result;
}

std::vector<TrackDescription> VlcPlayerControl::AudioTracks() const { return Tracks(true); }
std::vector<TrackDescription> VlcPlayerControl::SubtitleTracks() const { return Tracks(false); }

bool VlcPlayerControl::SetSpu(int trackId) {
  const auto f = player_->Functions();
  libvlc_media_player_t* mp = player_->mediaPlayer();
  // The && chain stops before the call if a pointer is missing. LibVLC returns 0 on success and -1
  // on failure, so the comparison yields true only when the track was set.
  return mp && f.loaded && f.libvlc_video_set_spu && f.libvlc_video_set_spu(mp, trackId) == 0;
}

bool VlcPlayerControl::SetAudioTrack(int trackId) {
  const auto f = player_->Functions();
  libvlc_media_player_t* mp = player_->mediaPlayer();
  return mp && f.loaded && f.libvlc_audio_set_track && f.libvlc_audio_set_track(mp, trackId) == 0;
}

void VlcPlayerControl::SetVolume(int level) { player_->SetVolume(level); }
int VlcPlayerControl::GetVolume() const { return player_->volume(); }

bool VlcPlayerControl::EnableMultiView() { return player_->EnableMultiView(); }
bool VlcPlayerControl::DisableMultiView() { return player_->DisableMultiView(); }
bool VlcPlayerControl::IsMultiViewEnabled() const { return player_->isMultiViewMode(); }
size_t VlcPlayerControl::MultiViewTileCount() const { return player_->tiles().size(); }
bool VlcPlayerControl::MvAddStream(const std::string& url, const std::string& name) {
  return player_->MvAddStream(url, name);
}
bool VlcPlayerControl::MvReplaceActive(const std::string& url, const std::string& name) {
  return player_->MvReplaceActive(url, name);
}
void VlcPlayerControl::SetActiveIndexSafe(int index) { player_->SetActiveIndexSafe(index); }
void VlcPlayerControl::UpdateActiveAudio() { player_->UpdateActiveAudio(); }
bool VlcPlayerControl::MvRemoveActive() { return player_->MvRemoveActive(); }
bool VlcPlayerControl::MvSwapTiles(int from, int to) { return player_->MvSwapTiles(from, to); }
bool VlcPlayerControl::MvPromoteActiveAndExit() { return player_->MvPromoteActiveAndExit(); }
bool VlcPlayerControl::MvEnterFullscreen() { return player_->MvEnterFullscreen(); }
bool VlcPlayerControl::MvExitFullscreen() { return player_->MvExitFullscreen(); }
bool VlcPlayerControl::MvSetStreamVolume(int index, double volume) { return player_->MvSetStreamVolume(index, volume); }

void VlcPlayerControl::SetEventCallback(EventCallback callback) {
  // An empty callback must not be wrapped: the lambda itself would count as set, and the first
  // event would throw std::bad_function_call.
  if (!callback) return player_->SetEventCallback(nullptr);
  player_->SetEventCallback([callback = std::move(callback)](const char* name, const char* argument) {
    callback(Text(name), Text(argument));
  });
}

}  // namespace orvel::channel
