// A multiview tile whose stream never shows a picture says so in the tile:
// a server that takes the connection and never answers leaves LibVLC
// waiting without an error, and a black tile tells the user nothing.
#include <QTimer>

#include "host_log.h"
#include "vlc_player.h"

namespace orvel::player {

std::shared_ptr<std::atomic<uint64_t>> VLCPlayer::WatchTileStart(MultiViewTile& tile) {
  tile.start = ++tileStarts_;
  if (tile.window) tile.window->showMessage(QString());
  const uint64_t start = tile.start;
  auto framesBefore = std::make_shared<std::atomic<uint64_t>>(tile.frames ? tile.frames->displayedFrames() : 0);
  QTimer::singleShot(tileStartTimeoutMs_, this, [this, start, framesBefore] {
    for (MultiViewTile& watched : tiles_) {
      if (watched.start != start) continue;
      // Replaced, removed or handed back meanwhile: another start's concern.
      if (!isMultiViewMode_ || !watched.frames || !watched.window || !parentHwnd_ ||
          !parentHwnd_->HasSurface(watched.window))
        return;
      if (watched.frames->displayedFrames() != framesBefore->load()) return;
      HOST_WARNING("[MvTile] '%s' showed no picture within %d ms", watched.name.c_str(), tileStartTimeoutMs_);
      watched.window->showMessage(QString::fromUtf8(kTileNoPictureText));
      return;
    }
  });
  return framesBefore;
}

}  // namespace orvel::player
