// Multiview tiles of VLCPlayer: several players in a grid, one heard.
#include <algorithm>
#include <cmath>

#include "host_log.h"
#include "vlc_player.h"

namespace orvel::player {

// AttachTileEvents and ReleaseTile both walk this list, so each event attached to an added tile is
// detached again with the same callback and user pointer.
static constexpr libvlc_event_type_t kTileEvents[] = {libvlc_MediaPlayerPlaying,
                                                      libvlc_MediaPlayerMediaChanged};

// The leading :: picks the free function of the same name. Without it the call would find this
// member and recurse without end.
CellRect VLCPlayer::GetGridCellRect(int width, int height, size_t count, size_t index) {
  return ::orvel::player::GetGridCellRect(width, height, count, index);
}

// While the preview is on, the active tile gets the whole area and the others keep their grid
// cells. With four tiles on 1280x690 and tile 2 previewed, tile 2 gets 0,0,1280,690 while tile 3
// stays at 645,350 with 635x340.
CellRect VLCPlayer::TileCell(QSize area, size_t index) const {
  if (previewOn_ && static_cast<int>(index) == activeIndex_) return CellRect{0, 0, area.width(), area.height()};
  return GetGridCellRect(area.width(), area.height(), tiles_.size(), index);
}

// Searches by flag because MvSwapTiles can move the lent player to any position, so index 0 proves
// nothing. Returns -1 when no tile carries the flag.
int VLCPlayer::OriginalTileIndex() const {
  for (size_t i = 0; i < tiles_.size(); ++i)
    if (tiles_[i].isOriginal) return static_cast<int>(i);
  return -1;
}

// Called for players made by MvAddStream, not for the lent one. The registration holds this as its
// user pointer, so ReleaseTile has to detach before the tile's player goes.
void VLCPlayer::AttachTileEvents(libvlc_media_player_t* player) {
  const LibVlcFunctions f = Functions();
  if (!f.libvlc_media_player_event_manager || !f.libvlc_event_attach) return;
  libvlc_event_manager_t* events = f.libvlc_media_player_event_manager(player);
  if (!events) return;
  for (libvlc_event_type_t type : kTileEvents)
    f.libvlc_event_attach(events, type, &VLCPlayer::OnVlcEvent, this);
  HOST_INFO("[AttachEventsToPlayer] Attached events to player %p", static_cast<void*>(player));
}

// Drops the tile's player and leaves its window alone. A tile whose player is empty, such as one
// that LeaveMultiView has moved out, returns at once, which is what keeps the single player alive
// through ClearTiles.
void VLCPlayer::ReleaseTile(MultiViewTile& tile) {
  libvlc_media_player_t* player = tile.player.get();
  if (!player) return;
  const LibVlcFunctions f = Functions();
  // Comes before the reset below, while the pointer still names a live player.
  ForgetPendingPlays(player);
  // The lent tile is skipped because AttachTileEvents never ran for it here; detaching would strip
  // the single player of these callbacks.
  if (!tile.isOriginal && f.libvlc_media_player_event_manager && f.libvlc_event_detach) {
    if (libvlc_event_manager_t* events = f.libvlc_media_player_event_manager(player))
      for (libvlc_event_type_t type : kTileEvents)
        f.libvlc_event_detach(events, type, &VLCPlayer::OnVlcEvent, this);
  }
  tile.player.reset();
}

// Releases the players but destroys no window and leaves activeIndex_ as it is. Callers deal with
// windows beforehand and set the index afterwards.
void VLCPlayer::ClearTiles() {
  for (auto& tile : tiles_) ReleaseTile(tile);
  tiles_.clear();
}

// Turns the single player into tile 0 without interrupting it: window, frame buffer, title and URL
// go into the tile, and the player handle is moved. A second call returns true and changes
// nothing, so the lent player is not lost to ClearTiles.
bool VLCPlayer::EnableMultiView() {
  WaitForCommands();  // the single player is lent to a tile as it stands
  HOST_INFO("[EnableMultiView] *** CALLED *** isMultiViewMode=%d, existing players=%zu",
            isMultiViewMode_, tiles_.size());
  if (isMultiViewMode_) {
    HOST_WARNING("[EnableMultiView] Already in multiview mode - ignoring duplicate call");
    return true;
  }
  HOST_DEBUG("[EnableMultiView] Enabling multiview - clearing %zu existing players", tiles_.size());
  // Set before UpdateActiveAudio below, which does nothing while this flag is false.
  isMultiViewMode_ = true;
  ClearTiles();
  HOST_DEBUG("[EnableMultiView] Adding existing resizable player to multiview");
  MultiViewTile original;
  original.window = videoHwnd_;
  original.frames = videoFrames_;
  // The move leaves mediaPlayer_ empty for as long as multiview lasts; the tile is then the sole
  // owner until LeaveMultiView moves the handle back.
  original.player = std::move(mediaPlayer_);
  original.name = currentTitle_;
  original.url = currentUrl_;
  // This mark stays with the tile through swaps. It protects the tile from removal and lets
  // LeaveMultiView find the player to give back.
  original.isOriginal = true;
  tiles_.push_back(std::move(original));
  activeIndex_ = 0;
  UpdateActiveAudio();
  return true;
}

// Waits for queued commands and then leaves. MvPromoteActiveAndExit calls LeaveMultiView directly
// because it records the new media itself and need not wait.
bool VLCPlayer::DisableMultiView() {
  // The single player's media is read back from it below: a tile change
  // under way must have set it first.
  WaitForCommands();
  return LeaveMultiView();
}

// Takes the lent player out of the tiles, refits it to the whole window, and only then clears the
// rest. Calling it outside multiview returns true without touching anything.
bool VLCPlayer::LeaveMultiView() {
  HOST_INFO("[DisableMultiView] *** CALLED *** isMultiViewMode_=%d, player count=%zu",
            isMultiViewMode_, tiles_.size());
  if (!isMultiViewMode_) {
    HOST_WARNING("[DisableMultiView] Already disabled, returning");
    return true;
  }
  // DestroyPlayerWindow returns early for the lent tile, so its window survives this loop; the
  // added tiles get their stop posted and lose their windows.
  for (auto& tile : tiles_) DestroyPlayerWindow(tile);
  // The lent player may have moved anywhere through swaps; it is the one the
  // window shows afterwards.
  int original = OriginalTileIndex();
  if (original >= 0) {
    MultiViewTile& tile = tiles_[static_cast<size_t>(original)];
    HOST_DEBUG("[DisableMultiView] Keeping original player in child window: %p",
               static_cast<void*>(tile.player.get()));
    // Must happen before ClearTiles, which would otherwise release the player. The tile left
    // behind holds an empty handle, and ReleaseTile skips it.
    mediaPlayer_ = std::move(tile.player);
    videoHwnd_ = tile.window;
    videoFrames_ = tile.frames;
    // What the player plays now, so that a stall restart replays it.
    currentUrl_ = tile.url;
    currentTitle_ = tile.name;
    const LibVlcFunctions f = Functions();
    // LibVLC returns the media with a reference of its own, which is why the handle is given the
    // release function.
    if (f.libvlc_media_player_get_media && mediaPlayer_)
      media_.reset(f.libvlc_media_player_get_media(mediaPlayer_.get()), f.libvlc_media_release);
    QSize size = parentHwnd_ ? parentHwnd_->clientSize() : QSize();
    if (videoHwnd_ && parentHwnd_ && parentHwnd_->HasSurface(videoHwnd_))
      videoHwnd_->setGeometry(QRect(0, 0, size.width(), size.height()));
    if (mediaPlayer_) {
      // The scale is 0 while the video size is unknown or there is no parent window. It is passed
      // on all the same: LibVLC reads 0 as fitting the picture to its output.
      float scale = ComputeFitScale(mediaPlayer_.get(), size.width(), size.height());
      ApplyVideoScale(mediaPlayer_.get(), scale);
      if (videoHwnd_) videoHwnd_->setVideoScale(scale);
      HOST_DEBUG("[DisableMultiView] Reset VLC scale to %f for full window %dx%d", scale,
                 size.width(), size.height());
    }
  } else {
    HOST_ERROR("[DisableMultiView] No original player among the tiles");
  }
  ClearTiles();
  isMultiViewMode_ = false;
  // Cleared here as well as in MvExitFullscreen, since multiview can be left with the preview
  // still on; the next session then starts as a grid.
  previewOn_ = false;
  activeIndex_ = 0;
  ApplyUserSound();
  return true;
}

// Tile audio calls write to the player directly and never to volume_, so volume_ still holds the
// user's level and can simply be applied again.
void VLCPlayer::ApplyUserSound() {
  // Multiview may have left this player muted or at a tile's volume.
  const LibVlcFunctions f = Functions();
  if (mediaPlayer_ && f.loaded && f.libvlc_audio_set_mute) f.libvlc_audio_set_mute(mediaPlayer_.get(), 0);
  SetVolume(volume_);
}

// Builds a window and a player, starts the stream silently and appends the tile, then lays out the
// grid again. Each failure after the window exists destroys that window, and the tile list changes
// only once everything needed is there.
bool VLCPlayer::MvAddStream(const std::string& url, const std::string& name) {
  if (url.empty()) {
    HOST_ERROR("[VLCPlayer::MvAddStream] ERROR: URL is empty.");
    return false;
  }
  HOST_DEBUG("[MvAddStream] *** CALLED *** url=%s, name=%s, isMultiViewMode=%d, current player count=%zu",
             url.c_str(), name.c_str(), isMultiViewMode_, tiles_.size());
  // The tile limit is checked before anything is created, so a refusal has nothing to undo.
  if (!isMultiViewMode_ || tiles_.size() >= kMaxMultiViewTiles) {
    HOST_WARNING("[MvAddStream] Refused: multiview %s with %zu tiles", isMultiViewMode_ ? "on" : "off",
                 tiles_.size());
    return false;
  }
  // The rectangle is a placeholder. UpdateGridLayout below gives the window its real cell once the
  // tile counts towards the grid.
  VideoSurface* window = parentHwnd_ ? parentHwnd_->CreateSurface(QRect(100, 100, 100, 100)) : nullptr;
  if (!window) {
    HOST_ERROR("[MvAddStream] FAILED to create player window");
    return false;
  }
  HOST_DEBUG("[MvAddStream] Created window: %p", static_cast<void*>(window));
  const LibVlcFunctions f = Functions();
  if (!f.loaded) {
    HOST_ERROR("Failed to load VLC functions for MvAddStream");
    parentHwnd_->DestroySurface(window);
    return false;
  }
  bool haveVideoOut = f.libvlc_video_set_callbacks && f.libvlc_video_set_format_callbacks;
  if (!f.libvlc_media_player_new || !haveVideoOut || !f.libvlc_media_player_set_media ||
      !f.libvlc_media_player_play) {
    HOST_ERROR("[MvAddStream] Missing required libvlc function pointers (new=%d, video_callbacks=%d, set_media=%d, play=%d)",
               f.libvlc_media_player_new != nullptr, haveVideoOut,
               f.libvlc_media_player_set_media != nullptr, f.libvlc_media_player_play != nullptr);
    parentHwnd_->DestroySurface(window);
    return false;
  }
  // Without a LibVLC instance the handle stays empty and the check below reports it. From here on,
  // an early return also releases the player.
  OwnedHandle<libvlc_media_player_t> player(
      vlcInstance_ ? f.libvlc_media_player_new(vlcInstance_.get()) : nullptr,
      f.libvlc_media_player_release);
  if (!player) {
    HOST_ERROR("[MvAddStream] FAILED to create VLC media player");
    parentHwnd_->DestroySurface(window);
    return false;
  }
  HOST_INFO("[MvAddStream] Created VLC player: %p", static_cast<void*>(player.get()));
  MultiViewTile tile;
  tile.window = window;
  tile.frames = window->frameBuffer();
  // The frame buffer is attached before play, so that the first pictures already have somewhere to
  // go.
  tile.frames->AttachTo(f, player.get());
  // LibVLC keeps its own reference to the media, so this handle may drop its one at the end of the
  // statement.
  if (auto media = MakeMedia(url)) f.libvlc_media_player_set_media(player.get(), media.get());
  // Silences the stream before it starts; otherwise it could be heard beside the active tile until
  // UpdateActiveAudio runs below.
  if (f.libvlc_audio_set_volume) f.libvlc_audio_set_volume(player.get(), 0);
  f.libvlc_media_player_play(player.get());
  // Kept as a plain pointer because the handle is empty after the move on the next line, and
  // AttachTileEvents still needs the player.
  libvlc_media_player_t* raw = player.get();
  tile.player = std::move(player);
  tile.name = name;
  tile.url = url;
  tiles_.push_back(std::move(tile));
  // Gets the tile stored in the list, not the local one, whose contents have been moved away.
  WatchTileStart(tiles_.back());
  AttachTileEvents(raw);
  HOST_DEBUG("[MvAddStream] Attached events to new player");
  HOST_DEBUG("[MvAddStream] Added player, total count now: %zu", tiles_.size());
  // Runs after the tile has been appended because cell sizes depend on the count, so existing
  // tiles may shrink and move too.
  UpdateGridLayout();
  UpdateActiveAudio();
  UpdateMultiViewScaling();
  HOST_INFO("[MvAddStream] *** SUCCESS *** Final player count: %zu", tiles_.size());
  return true;
}

// Gives the active tile a new stream while keeping its window, player and frame buffer. The name
// and URL change at once, but the media change is posted to the queue, so true means accepted, not
// playing.
bool VLCPlayer::MvReplaceActive(const std::string& url, const std::string& name) {
  if (url.empty()) {
    HOST_ERROR("[VLCPlayer::MvReplaceActive] ERROR: URL is empty.");
    return false;
  }
  if (!isMultiViewMode_ || activeIndex_ < 0 || activeIndex_ >= static_cast<int>(tiles_.size()))
    return false;
  const LibVlcFunctions f = Functions();
  if (!f.loaded) return false;
  if (!f.libvlc_media_player_stop || !f.libvlc_media_player_set_media || !f.libvlc_media_player_play) {
    HOST_ERROR("[MvReplaceActive] Missing libvlc functions (stop=%d, set_media=%d, play=%d)",
               f.libvlc_media_player_stop != nullptr, f.libvlc_media_player_set_media != nullptr,
               f.libvlc_media_player_play != nullptr);
    return false;
  }
  MultiViewTile& tile = tiles_[static_cast<size_t>(activeIndex_)];
  ForgetPendingPlays(tile.player.get());
  tile.name = name;
  tile.url = url;
  TileMediaChange change;
  // The mark of the new start travels with the change, so the wait begun for the earlier stream
  // can be told apart from this one.
  change.startMark = WatchTileStart(tile);
  // take() gives up this side's ownership of the media; the posted change carries it from here.
  PostTileMediaChange(tile.player.get(), MakeMedia(url).take(), tile.frames, std::move(change));
  UpdateActiveAudio();
  return true;
}

// Removes the active tile and makes the one before it active. Position 0 is refused even when a
// swap has put an added tile there, and so is the lent tile at any position.
bool VLCPlayer::MvRemoveActive() {
  HOST_DEBUG("[MvRemoveActive] *** CALLED *** isMultiViewMode=%d, player count=%zu, activeIndex=%d",
             isMultiViewMode_, tiles_.size(), activeIndex_);
  if (activeIndex_ < 0 || activeIndex_ >= static_cast<int>(tiles_.size())) return false;
  // The lent single player is never removed, wherever swaps have put it:
  // leaving multiview hands it back to the window.
  if (!isMultiViewMode_ || tiles_.size() < 2 || activeIndex_ == 0 ||
      tiles_[static_cast<size_t>(activeIndex_)].isOriginal) {
    HOST_WARNING("[MvRemoveActive] Cannot remove - conditions not met");
    return false;
  }
  auto it = tiles_.begin() + activeIndex_;
  // Must precede ReleaseTile: the stop posted in here needs the tile's player, which ReleaseTile
  // resets.
  DestroyPlayerWindow(*it);
  ReleaseTile(*it);
  tiles_.erase(it);
  // Active tile 3 of four gives 2, the last of the three left. Since index 0 was refused above,
  // the result is below the old index and valid in the shortened list.
  int next = std::max(0, activeIndex_ - 1);
  HOST_DEBUG("[MvRemoveActive] Need to adjust active index from %d to %d", activeIndex_, next);
  SetActiveIndexSafe(next);
  UpdateGridLayout();
  UpdateActiveAudio();
  return true;
}

// Swaps whole tiles, so player, window, frame buffer and the lent mark travel together. The
// windows move on screen only when UpdateGridLayout gives them the cells of their new positions.
bool VLCPlayer::MvSwapTiles(int from, int to) {
  int count = static_cast<int>(tiles_.size());
  if (!isMultiViewMode_ || from < 0 || to < 0 || from >= count || to >= count || from == to)
    return false;
  std::swap(tiles_[static_cast<size_t>(from)], tiles_[static_cast<size_t>(to)]);
  // The same stream stays active. With tile 2 active, swapping 1 and 2 gives 1; with tile 0
  // active, the same swap leaves 0.
  int next = activeIndex_ == from ? to : activeIndex_ == to ? from : activeIndex_;
  HOST_DEBUG("[MvSwapTiles] Swapped %d <-> %d, activeIndex needs to change from %d to %d", from, to,
             activeIndex_, next);
  SetActiveIndexSafe(next);
  UpdateGridLayout();
  UpdateActiveAudio();
  return true;
}

// Leaves multiview with the active tile's stream in the window. The active player itself is not
// kept: the lent player loads the same URL, so the window ends up with its own player again.
bool VLCPlayer::MvPromoteActiveAndExit() {
  if (!isMultiViewMode_ || activeIndex_ < 0 || activeIndex_ >= static_cast<int>(tiles_.size()))
    return false;
  int original = OriginalTileIndex();
  // If the lent tile is active there is nothing to load, and if none is found there is nothing to
  // load into. Both cases are a plain leave.
  if (activeIndex_ == original || original < 0) return DisableMultiView();
  MultiViewTile& active = tiles_[static_cast<size_t>(activeIndex_)];
  if (active.url.empty()) {
    HOST_ERROR("[VLCPlayer::MvPromoteActiveAndExit] ERROR: URL is empty.");
    return false;
  }
  const LibVlcFunctions f = Functions();
  if (!f.loaded) return false;
  if (!f.libvlc_media_player_stop || !f.libvlc_media_player_set_media) {
    HOST_ERROR("[MvPromoteActiveAndExit] Missing VLC functions (stop=%d, set_media=%d)",
               f.libvlc_media_player_stop != nullptr, f.libvlc_media_player_set_media != nullptr);
    return false;
  }
  if (!f.libvlc_media_player_play) return false;
  MultiViewTile& kept = tiles_[static_cast<size_t>(original)];
  ForgetPendingPlays(kept.player.get());
  // LeaveMultiView copies name and URL from the lent tile into currentTitle_ and currentUrl_, so
  // they have to be in place before it runs.
  kept.name = active.name;
  kept.url = active.url;
  OwnedHandle<libvlc_media_t> media = MakeMedia(active.url);
  // The single player's media afterwards, before the queue has set it.
  OwnedHandle<libvlc_media_t> single;
  if (media && f.libvlc_media_retain) {
    // Two owners need two references: take() below passes one to the queue, and this extra one
    // stays in single for media_.
    f.libvlc_media_retain(media.get());
    single.reset(media.get(), f.libvlc_media_release);
  }
  // Posted before leaving, because LeaveMultiView moves the player out of this tile and then
  // clears the list that kept and active refer to.
  PostTileMediaChange(kept.player.get(), media.take(), kept.frames, {});
  // The queue holds this change itself: leaving does not wait for it.
  const bool left = LeaveMultiView();
  // Replaces what LeaveMultiView read back from the player, which may still be the earlier media
  // while the change waits in the queue.
  if (single) media_ = std::move(single);
  return left;
}

// Only sets the flag; TileCell then hands the active tile the whole area during the layout. The
// other tiles keep playing, muted, underneath.
bool VLCPlayer::MvEnterFullscreen() {
  if (!isMultiViewMode_ || activeIndex_ < 0 || activeIndex_ >= static_cast<int>(tiles_.size())) return false;
  previewOn_ = true;
  UpdateGridLayout();
  UpdateActiveAudio();
  return true;
}

// Steps back one level: from the preview to the grid, or from the grid to the single player. Sound
// needs no update when the preview closes, since the active tile is the same.
bool VLCPlayer::MvExitFullscreen() {
  if (!previewOn_) return DisableMultiView();
  previewOn_ = false;
  UpdateGridLayout();
  return true;
}

// Sets one tile's level without making it active. The setting lasts until the next
// UpdateActiveAudio, which puts each tile with a player back to 100 or 0.
bool VLCPlayer::MvSetStreamVolume(int index, double volume) {
  if (!isMultiViewMode_ || index < 0 || index >= static_cast<int>(tiles_.size())) return false;
  libvlc_media_player_t* player = tiles_[static_cast<size_t>(index)].player.get();
  const LibVlcFunctions f = Functions();
  if (!player || !f.loaded || !f.libvlc_audio_set_volume || !f.libvlc_audio_set_mute) return false;
  // Out-of-range input is clamped and the rest rounded to a percentage: 0.5 gives 50, 1.7 gives
  // 100, and 0.004 rounds to 0 and so also mutes the tile.
  const int level = static_cast<int>(std::lround(std::clamp(volume, 0.0, 1.0) * 100.0));
  f.libvlc_audio_set_mute(player, level == 0 ? 1 : 0);
  return f.libvlc_audio_set_volume(player, level) == 0;
}

// Changes the index only if it names an existing tile; otherwise the current one stays. Sound is
// not touched here, so callers follow up with UpdateActiveAudio.
void VLCPlayer::SetActiveIndexSafe(int index) {
  if (!isMultiViewMode_) {
    HOST_WARNING("[SetActiveIndexSafe] Ignoring - not in multiview mode");
    return;
  }
  if (index >= 0 && index < static_cast<int>(tiles_.size())) {
    if (index == activeIndex_) {
      HOST_DEBUG("[SetActiveIndexSafe] activeIndex already %d (no change)", index);
    } else {
      HOST_DEBUG("[SetActiveIndexSafe] Changing activeIndex from %d to %d", activeIndex_, index);
      activeIndex_ = index;
      if (previewOn_) UpdateGridLayout();  // the preview follows the active tile
    }
    return;
  }
  // The empty case is handled apart because size() - 1 on an unsigned zero would wrap to a huge
  // number.
  HOST_ERROR("[SetActiveIndexSafe] ERROR: Invalid index %d (valid range: 0-%zu), keeping current %d - CURRENT PLAYER COUNT: %zu",
             index, tiles_.empty() ? size_t{0} : tiles_.size() - 1, activeIndex_, tiles_.size());
  for (size_t i = 0; i < tiles_.size(); ++i)
    HOST_DEBUG("[SetActiveIndexSafe] Player %zu: window=%p player=%p name=%s", i,
               static_cast<void*>(tiles_[i].window), static_cast<void*>(tiles_[i].player.get()),
               tiles_[i].name.c_str());
}

// Goes over all tiles and sets both mute and volume on each, so the result does not depend on
// which tile was heard before. The active tile gets a fixed 100, not the user's volume_.
void VLCPlayer::UpdateActiveAudio() {
  if (!isMultiViewMode_) return;
  // Shared by all VLCPlayer objects and used for the log line alone.
  static int callCount = 0;
  HOST_DEBUG("[UpdateActiveAudio] *** CALLED *** with activeIndex_=%d, total players=%zu",
             activeIndex_, tiles_.size());
  HOST_DEBUG("[UpdateActiveAudio] Call count: %d", ++callCount);
  const LibVlcFunctions f = Functions();
  if (!f.loaded) return;
  if (!f.libvlc_audio_set_volume || !f.libvlc_audio_set_mute) {
    HOST_ERROR("[UpdateActiveAudio] ERROR: Could not get VLC audio function pointers");
    return;
  }
  if (activeIndex_ < 0 || activeIndex_ >= static_cast<int>(tiles_.size())) {
    HOST_ERROR("[UpdateActiveAudio] ERROR: Invalid activeIndex_ %d, resetting to 0", activeIndex_);
    activeIndex_ = 0;
  }
  for (size_t i = 0; i < tiles_.size(); ++i) {
    libvlc_media_player_t* player = tiles_[i].player.get();
    if (!player) {
      HOST_WARNING("[UpdateActiveAudio] Player %zu has no VLC player handle!", i);
      continue;
    }
    bool active = static_cast<int>(i) == activeIndex_;
    int volume = active ? 100 : 0;
    HOST_DEBUG("[UpdateActiveAudio] Player %zu handle=%p (activeIndex=%d, isActive=%s) setting volume=%d, mute=%d",
               i, static_cast<void*>(player), activeIndex_, active ? "YES" : "NO", volume, !active);
    f.libvlc_audio_set_mute(player, active ? 0 : 1);
    int result = f.libvlc_audio_set_volume(player, volume);
    HOST_INFO("[UpdateActiveAudio] Player %zu volume result=%d (0=success, -1=error)", i, result);
  }
}

// Places each window in its cell, then scales the picture to it. It has to run after any change to
// the tile count, the order or the preview, since cells are computed afresh from these.
void VLCPlayer::UpdateGridLayout() {
  if (!isMultiViewMode_ || !parentHwnd_ || tiles_.empty()) return;
  QSize size = parentHwnd_->clientSize();
  HOST_DEBUG("[UpdateGridLayout] Parent size: %dx%d, Player count: %zu", size.width(), size.height(),
             tiles_.size());
  const LibVlcFunctions f = Functions();
  const bool preview = previewOn_ && activeIndex_ >= 0 && activeIndex_ < static_cast<int>(tiles_.size());
  for (size_t i = 0; i < tiles_.size(); ++i) {
    MultiViewTile& tile = tiles_[i];
    CellRect cell = TileCell(size, i);
    // The pointer alone is not enough: the parent is asked whether it still has this window before
    // the window is used.
    if (!tile.window || !parentHwnd_->HasSurface(tile.window)) {
      HOST_WARNING("[UpdateGridLayout] Player %zu has no window!", i);
      continue;
    }
    tile.window->setGeometry(cell.toQRect());
    tile.window->raise();  // later tiles lie above earlier ones
    if (!tile.player || !f.loaded) continue;
    unsigned videoWidth = f.libvlc_video_get_width ? f.libvlc_video_get_width(tile.player.get()) : 0;
    unsigned videoHeight = f.libvlc_video_get_height ? f.libvlc_video_get_height(tile.player.get()) : 0;
    HOST_DEBUG("[UpdateGridLayout] VLC thinks video size is: %ux%u", videoWidth, videoHeight);
    float scale = ComputeFitScale(tile.player.get(), cell.width(), cell.height());
    // A scale of 0 means that the video size is not known yet. The window is already placed by
    // then, and only the scaling is left for a later call.
    if (scale > 0) {
      ApplyVideoScale(tile.player.get(), scale);
      tile.window->setVideoScale(scale);
      if (f.libvlc_video_set_viewport)
        f.libvlc_video_set_viewport(tile.player.get(), cell.left, cell.top, cell.width(), cell.height());
    } else {
      HOST_DEBUG("[UpdateGridLayout] Player %zu - No video size yet, will scale when video loads", i);
    }
  }
  // The loop raised later tiles above the previewed one: with tile 2 previewed, tile 3 would cover
  // its corner. Raising the previewed window last puts it on top.
  if (preview) {
    MultiViewTile& shown = tiles_[static_cast<size_t>(activeIndex_)];
    if (shown.window && parentHwnd_->HasSurface(shown.window)) shown.window->raise();
  }
}

// Refits the pictures without moving or raising windows, for when a video size has become known
// after the layout. Tiles whose size is still unknown are skipped.
void VLCPlayer::UpdateMultiViewScaling() {
  const LibVlcFunctions f = Functions();
  if (!isMultiViewMode_ || tiles_.empty() || !f.loaded) return;
  HOST_DEBUG("[UpdateMultiViewScaling] *** Event-driven scaling update ***");
  QSize size = parentHwnd_ ? parentHwnd_->clientSize() : QSize();
  for (size_t i = 0; i < tiles_.size(); ++i) {
    MultiViewTile& tile = tiles_[i];
    if (!tile.player) continue;
    CellRect cell = TileCell(size, i);
    float scale = ComputeFitScale(tile.player.get(), cell.width(), cell.height());
    if (scale <= 0) continue;
    ApplyVideoScale(tile.player.get(), scale);
    if (tile.window && parentHwnd_ && parentHwnd_->HasSurface(tile.window)) tile.window->setVideoScale(scale);
    HOST_INFO("[UpdateMultiViewScaling] Player %zu - scaled to %f for tile %dx%d", i, scale,
              cell.width(), cell.height());
  }
}

// Stops an added tile and removes its window, leaving the player handle for ReleaseTile. The stop
// is posted with the frame buffer before the window goes.
void VLCPlayer::DestroyPlayerWindow(MultiViewTile& tile) {
  const LibVlcFunctions f = Functions();
  if (!f.loaded) {
    HOST_ERROR("Failed to load VLC functions for DestroyPlayerWindow");
    return;
  }
  // LeaveMultiView calls this for each tile and relies on this line to spare the lent one.
  if (tile.isOriginal) return;
  // The frame buffer goes with the stop, which LibVLC must be done with.
  PostTileStop(tile.player.get(), tile.frames);
  ForgetPendingPlays(tile.player.get());
  if (tile.window && parentHwnd_ && parentHwnd_->HasSurface(tile.window))
    parentHwnd_->DestroySurface(tile.window);
  tile.window = nullptr;
}

// Returns 0 when no scale can be computed: no player, an empty area, missing LibVLC functions. The
// grid functions take 0 as a sign to leave the picture alone.
float VLCPlayer::ComputeFitScale(libvlc_media_player_t* player, int width, int height) {
  const LibVlcFunctions f = Functions();
  if (!player || width < 1 || height < 1 || !f.loaded || !f.libvlc_video_get_width ||
      !f.libvlc_video_get_height)
    return 0.f;
  return FitScale(width, height, static_cast<unsigned>(f.libvlc_video_get_width(player)),
                  static_cast<unsigned>(f.libvlc_video_get_height(player)));
}

// Passes the factor on unchecked; callers that don't want LibVLC's automatic fit, which 0 selects,
// must test for it first.
void VLCPlayer::ApplyVideoScale(libvlc_media_player_t* player, float factor) {
  const LibVlcFunctions f = Functions();
  if (player && f.loaded && f.libvlc_video_set_scale) f.libvlc_video_set_scale(player, factor);
}

}  // namespace orvel::player
