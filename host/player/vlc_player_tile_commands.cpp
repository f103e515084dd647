// The slow LibVLC calls of multiview tiles (stops, new media) on the
// player's command queue, so that the GUI thread never waits for a stream
// that takes its time to end.
#include "host_log.h"
#include "vlc_player.h"

namespace orvel::player {

void VLCPlayer::PostTileMediaChange(libvlc_media_player_t* player, libvlc_media_t* media,
                                    std::shared_ptr<VideoFrameBuffer> frames, TileMediaChange change) {
  const LibVlcFunctions f = Functions();
  const bool ownReference = f.libvlc_media_player_retain && f.libvlc_media_player_release;
  if (ownReference) f.libvlc_media_player_retain(player);
  auto job = [this, f, player, media, frames = std::move(frames), change = std::move(change), ownReference] {
    if (change.quietStop && StopWouldReportStopped(f, player)) ++silentStops_;
    f.libvlc_media_player_stop(player);
    // The old stream's pictures end here; the new one's start check counts from now.
    if (change.startMark && frames) change.startMark->store(frames->displayedFrames());
    ReturnFreedMemory();
    if (media) {
      f.libvlc_media_player_set_media(player, media);
      if (f.libvlc_media_release) f.libvlc_media_release(media);
    }
    f.libvlc_media_player_play(player);
    if (f.libvlc_media_player_set_time && change.seekMs >= 1) f.libvlc_media_player_set_time(player, change.seekMs);
    if (ownReference) f.libvlc_media_player_release(player);
  };
  // Without a reference of its own the job cannot outlive the tile.
  if (ownReference)
    commands_->Post(std::move(job));
  else
    InOrder(std::move(job));
}

void VLCPlayer::PostTileStop(libvlc_media_player_t* player, std::shared_ptr<VideoFrameBuffer> frames) {
  const LibVlcFunctions f = Functions();
  if (!player || !f.libvlc_media_player_stop) return;
  const bool ownReference = f.libvlc_media_player_retain && f.libvlc_media_player_release;
  if (ownReference) f.libvlc_media_player_retain(player);
  // LibVLC writes the tile's pictures into `frames` until the stop returns.
  auto job = [f, player, frames = std::move(frames), ownReference] {
    f.libvlc_media_player_stop(player);
    if (ownReference) f.libvlc_media_player_release(player);
    ReturnFreedMemory();
  };
  if (ownReference)
    commands_->Post(std::move(job));
  else
    InOrder(std::move(job));
}

}  // namespace orvel::player
