// Event forwarding and the stall watchdog of VLCPlayer.
#include <QMetaObject>

#include <cstdio>

#include "freed_memory.h"
#include "host_log.h"
#include "player_channel/player_channel.h"
#include "vlc_player.h"

namespace orvel::player {
namespace {

namespace event = player_channel::event;

std::string FormatFloat(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%f", value);
  return text;
}

// Whether LibVLC lists an audio track of its own (the "Disable" entry has id
// -1) and plays one: sound the user turned off is not sound that stopped.
bool HasAudioTrack(const LibVlcFunctions& f, libvlc_media_player_t* player) {
  if (!f.libvlc_audio_get_track_description || !f.libvlc_track_description_list_release) return false;
  if (f.libvlc_audio_get_track && f.libvlc_audio_get_track(player) < 0) return false;
  libvlc_track_description_t* list = f.libvlc_audio_get_track_description(player);
  bool found = false;
  for (auto* entry = list; entry; entry = entry->p_next) found |= entry->i_id >= 0;
  if (list) f.libvlc_track_description_list_release(list);
  return found;
}

}  // namespace

void VLCPlayer::OnVlcEvent(const libvlc_event_t* event, void* userData) {
  if (!userData || !event) return;
  auto* self = static_cast<VLCPlayer*>(userData);
  PlayerEvent copy;
  copy.type = event->type;
  copy.source = event->p_obj;
  copy.generation = self->playingGeneration_.load();
  switch (event->type) {
    case libvlc_MediaPlayerBuffering:
      copy.bufferPercent = event->u.media_player_buffering.new_cache;
      break;
    case libvlc_MediaPlayerTimeChanged:
      copy.timeMs = event->u.media_player_time_changed.new_time;
      break;
    case libvlc_MediaPlayerPositionChanged:
      copy.position = event->u.media_player_position_changed.new_position;
      break;
    case libvlc_MediaPlayerSeekableChanged:
      copy.seekable = event->u.media_player_seekable_changed.new_seekable != 0;
      break;
    default:
      break;
  }
  // Queued on the player's own thread; dropped if the player is gone first.
  QMetaObject::invokeMethod(
      self, [self, copy] { self->ProcessVLCEvent(copy); }, Qt::QueuedConnection);
}

void VLCPlayer::ProcessVLCEvent(const PlayerEvent& event) {
  switch (event.type) {
    case libvlc_MediaPlayerMediaChanged:
      Report(event::kOnMediaChanged);
      if (isMultiViewMode_) {
        HOST_DEBUG("[ProcessVLCEvent] MediaChanged event - calling UpdateMultiViewScaling");
        UpdateMultiViewScaling();
      }
      break;
    case libvlc_MediaPlayerOpening:
      Report(event::kOnOpening);
      break;
    case libvlc_MediaPlayerBuffering:
      Report(event::kOnBuffering, FormatFloat(event.bufferPercent));
      break;
    case libvlc_MediaPlayerPlaying:
      if (nudgeResumePending_.erase(event.source)) break;  // the nudge's own resume
      Report(event::kOnPlaying);
      if (isMultiViewMode_) {
        HOST_DEBUG("[ProcessVLCEvent] Playing event - calling UpdateMultiViewScaling");
        UpdateMultiViewScaling();
      }
      StartStallWatchdog();
      break;
    case libvlc_MediaPlayerPaused:
      if (nudgePausePending_.erase(event.source)) break;  // the nudge's own pause
      Report(event::kOnPaused);
      StopStallWatchdog();
      break;
    case libvlc_MediaPlayerStopped:
      if (silentStops_.load() > 0) {
        // The player's own stop before new media: SetMedia already handled
        // the watchdog, and has started it again by the time this arrives.
        --silentStops_;
        break;
      }
      Report(event::kOnStopped);
      StopStallWatchdog();
      break;
    case libvlc_MediaPlayerEndReached:
      ForgetPictureOfAnotherMedia(event.source);
      ForgetPictureAtTheEnd(event);
      Report(event::kOnEndReached);
      StopStallWatchdog();
      break;
    case libvlc_MediaPlayerEncounteredError:
      ForgetPictureOfAnotherMedia(event.source);
      Report(event::kOnError, "Media player encountered an error");
      StopStallWatchdog();
      break;
    case libvlc_MediaPlayerTimeChanged:
      if (IsFromAnEarlierMedia(event)) break;
      Report(event::kOnTimeChanged, std::to_string(event.timeMs));
      break;
    case libvlc_MediaPlayerPositionChanged:
      if (IsFromAnEarlierMedia(event)) break;
      Report(event::kOnPositionChanged, FormatFloat(static_cast<float>(event.position)));
      break;
    case libvlc_MediaPlayerSeekableChanged:
      Report(event::kOnSeekableChanged, event.seekable ? "true" : "false");
      break;
    case libvlc_MediaPlayerESAdded:
    case libvlc_MediaPlayerESDeleted:
      // A live stream's tracks appear only once its first data has come,
      // after Playing: the UI asks for the track lists again on each.
      if (IsFromAnEarlierMedia(event)) break;
      Report(event::kMediaPlayerEvent, "{\"type\":" + std::to_string(event.type) + "}");
      break;
    default:
      break;
  }
}

bool VLCPlayer::IsFromAnEarlierMedia(const PlayerEvent& event) const {
  // Tiles have no media changes of this kind; only the single player's count.
  return !isMultiViewMode_ && event.source == mediaPlayer_.get() && event.generation != mediaGeneration_;
}

void VLCPlayer::ForgetPictureOfAnotherMedia(const void* source) {
  if (isMultiViewMode_ || source != mediaPlayer_.get() || !videoFrames_) return;
  // The picture kept is the previous media's when this one showed none.
  if (videoFrames_->displayedFrames() == framesAtSetMedia_) videoFrames_->Clear();
}

void VLCPlayer::ForgetPictureAtTheEnd(const PlayerEvent& event) {
  // A media played out shows nothing more: its last picture would look like
  // a frozen playback. Not when the report is an earlier media's.
  if (isMultiViewMode_ || event.source != mediaPlayer_.get() || !videoFrames_ || IsFromAnEarlierMedia(event)) return;
  videoFrames_->Clear();
}

void VLCPlayer::OnStallWatchdogTick() {
  if (!watchdogActive_) return;
  // A media change under way: the player's state is neither the old media's
  // nor yet the new one's.
  if (mediaChanging()) return;
  const LibVlcFunctions f = Functions();
  if (!f.loaded || !f.libvlc_media_player_is_playing) return;
  if (isMultiViewMode_ && !tiles_.empty()) {
    if (!f.libvlc_media_player_get_media || !f.libvlc_media_release) return;
    // Index loop: a restart or a give-up may change the tiles under us.
    for (size_t i = 0; i < tiles_.size() && watchdogActive_; ++i) {
      libvlc_media_player_t* player = tiles_[i].player.get();
      if (!player) continue;
      if (!f.libvlc_media_player_is_playing(player)) {
        tiles_[i].stall.stalledTicks = 0;
        continue;
      }
      libvlc_media_t* media = f.libvlc_media_player_get_media(player);
      if (!media) continue;
      std::string label = tiles_[i].isOriginal ? "mv_primary" : "mv_" + tiles_[i].name;
      std::string url = tiles_[i].url;
      CheckPlayerForStall(player, media, tiles_[i].stall, label, url, tiles_[i].isOriginal, false);
      f.libvlc_media_release(media);
    }
    return;
  }
  if (!mediaPlayer_) return;
  if (!f.libvlc_media_player_is_playing(mediaPlayer_.get())) {
    stallState_.stalledTicks = 0;
    stallState_.starvedTicks = 0;
    return;
  }
  libvlc_media_t* media = media_.get();
  bool fetched = false;
  if (!media) {
    if (!f.libvlc_media_player_get_media) return;
    media = f.libvlc_media_player_get_media(mediaPlayer_.get());
    if (!media) return;
    fetched = true;
  }
  CheckPlayerForStall(mediaPlayer_.get(), media, stallState_, "primary", currentUrl_, true, true);
  if (fetched && f.libvlc_media_release) f.libvlc_media_release(media);
}

void VLCPlayer::CheckPlayerForStall(libvlc_media_player_t* player, libvlc_media_t* media,
                                    StallState& stall, const std::string& label,
                                    const std::string& url, bool restorePosition,
                                    bool isSinglePlayer) {
  if (!player || !media) return;
  const LibVlcFunctions f = Functions();
  if (!f.loaded || !f.libvlc_media_get_stats) return;
  libvlc_media_stats_t stats{};
  if (!f.libvlc_media_get_stats(media, &stats)) return;
  StallSample sample;
  sample.displayed = stats.i_displayed_pictures;
  sample.audio = stats.i_played_abuffers;
  sample.hasVideo = f.libvlc_video_get_width && f.libvlc_video_get_height &&
                    f.libvlc_video_get_width(player) != 0 && f.libvlc_video_get_height(player) != 0;
  sample.hasAudioTrack = HasAudioTrack(f, player);
  // The window decides on a retry by its buffering time-out.
  if (isSinglePlayer && EvaluateStarvationTick(stall, sample, label)) Report(event::kOnBuffering, "0");

  switch (EvaluateStallTick(stall, sample, StallClockMs(), label)) {
    case StallVerdict::kNone:
      return;
    case StallVerdict::kNudge:
      NudgePlayer(player);
      return;
    case StallVerdict::kRestart:
      if (isSinglePlayer)
        RestartMediaPreservingTime();
      else
        RestartTile(player, url, restorePosition);
      return;
    case StallVerdict::kGiveUp:
      StopStallWatchdog();
      Report(event::kOnError, "Playback issue detected. Please try again.");
      return;
  }
}

void VLCPlayer::NudgePlayer(libvlc_media_player_t* player) {
  const LibVlcFunctions f = Functions();
  if (!f.loaded || !f.libvlc_media_player_pause || !f.libvlc_media_player_play) return;
  nudgePausePending_.insert(player);
  f.libvlc_media_player_pause(player);
  quintptr id = reinterpret_cast<quintptr>(player) ^ 0xFFFF;
  pendingPlayTimers_[id] = player;
  QTimer::singleShot(300, this, [this, id] { HandlePendingPlayTimer(id); });
}

void VLCPlayer::RestartMediaPreservingTime() {
  if (!mediaPlayer_) return;
  if (currentUrl_.empty()) {
    HOST_WARNING("[StallDetector] RestartMediaPreservingTime aborted \u2013 missing URL");
    return;
  }
  const LibVlcFunctions f = Functions();
  if (!f.loaded || !f.libvlc_media_player_get_time) return;
  int64_t lastTime = f.libvlc_media_player_get_time(mediaPlayer_.get());
  bool allOff = !isLiveStream_ && !supportsTimeshift_ && !inTimeshiftMode_;
  bool allOn = isLiveStream_ && supportsTimeshift_ && inTimeshiftMode_;
  bool shouldRestorePosition = allOff || allOn;
  HOST_INFO(
      "[StallDetector] Restarting media (isLive=%d, supportsTimeshift=%d, inTimeshiftMode=%d, "
      "shouldRestorePosition=%d) lastTime=%lldms URL=%s",
      isLiveStream_, supportsTimeshift_, inTimeshiftMode_, shouldRestorePosition,
      static_cast<long long>(lastTime), currentUrl_.c_str());
  // The escalation must survive the restart of the same stream, or it
  // would start again from a nudge each time and never give up.
  const std::string url = currentUrl_;
  const uint64_t lastNudge = stallState_.lastNudgeTick;
  const std::vector<uint64_t> restarts = stallState_.restartTimes;
  int seek = shouldRestorePosition && lastTime >= 1 ? static_cast<int>(lastTime) : 0;
  SetMedia(url, currentTitle_, networkCacheMs_ < 1 ? 5000 : networkCacheMs_, seek, isLiveStream_,
           supportsTimeshift_, inTimeshiftMode_);
  if (currentUrl_ == url) {
    stallState_.lastNudgeTick = lastNudge;
    stallState_.restartTimes = restarts;
  }
}

void VLCPlayer::RestartTile(libvlc_media_player_t* player, const std::string& url,
                            bool restorePosition) {
  const LibVlcFunctions f = Functions();
  if (url.empty() || !f.loaded || !f.libvlc_media_player_stop || !f.libvlc_media_player_set_media ||
      !f.libvlc_media_player_play)
    return;
  int64_t time = 0;
  if (restorePosition && f.libvlc_media_player_get_time) time = f.libvlc_media_player_get_time(player);
  ForgetPendingPlays(player);
  // LibVLC writes the tile's pictures to its frame buffer until the stop.
  std::shared_ptr<VideoFrameBuffer> frames;
  for (const auto& tile : tiles_)
    if (tile.player.get() == player) frames = tile.frames;
  // The stop waits for the stalled input to end.
  TileMediaChange change;
  change.quietStop = restorePosition;
  change.seekMs = restorePosition ? time : 0;
  PostTileMediaChange(player, MakeMedia(url).take(), frames, std::move(change));
}

}  // namespace orvel::player
