#pragma once
// Receives one player's decoded pictures in memory (RV32, the video's own
// size) and keeps the latest complete one for painting.
//
// Contract:
//   - LibVLC calls the format, lock, unlock and display callbacks on its video
//     thread; `LatestFrame()` and `frameSize()` may be called from any thread
//     (the GUI thread paints). One mutex guards the two buffers.
//   - `frameReady` is emitted on LibVLC's thread after a new picture; connect
//     it queued (the default across threads). It is emitted once until the
//     next `LatestFrame()`, so a slow painter is never flooded.
//   - The buffer must outlive every player attached to it until that player
//     is stopped or released; hold it by shared_ptr beside the player.
//   - `displayedFrames()` counts pictures LibVLC delivered, including
//     re-displays of the same picture.
//   - `ArmFirstPicture()` makes the next picture emit `firstPicture` once,
//     on LibVLC's thread, whether or not anyone paints.
#include <QImage>
#include <QObject>

#include <atomic>
#include <mutex>
#include <vector>

#include "libvlc_functions.h"

namespace orvel::player {

class VideoFrameBuffer : public QObject {
  Q_OBJECT
 public:
  explicit VideoFrameBuffer(QObject* parent = nullptr);

  // Routes `player`'s pictures here (the memory counterpart of a window handle).
  bool AttachTo(const LibVlcFunctions& functions, libvlc_media_player_t* player);

  // A copy of the latest complete picture; null before the first one.
  QImage LatestFrame();
  QSize frameSize() const;
  uint64_t displayedFrames() const { return displayed_.load(); }
  void ArmFirstPicture() { firstPictureArmed_.store(true); }

  // Forgets the picture kept, so the surface paints black until the next
  // one: a media that fails before its first picture must not leave the
  // previous media's last picture standing under its error.
  void Clear();

 signals:
  void frameReady();
  void firstPicture();

 private:
  static unsigned Format(void** opaque, char* chroma, unsigned* width, unsigned* height,
                         unsigned* pitches, unsigned* lines);
  static void FormatCleanup(void* opaque);
  QSize VisibleSize();
  static void* Lock(void* opaque, void** planes);
  static void Unlock(void* opaque, void* picture, void* const* planes);
  static void Display(void* opaque, void* picture);

  // Read by the format callback to learn the picture's visible size.
  LibVlcFunctions functions_;
  libvlc_media_player_t* player_ = nullptr;
  mutable std::mutex mutex_;
  unsigned width_ = 0;
  unsigned height_ = 0;
  std::vector<uchar> back_;
  std::vector<uchar> front_;
  bool hasFrame_ = false;
  bool written_ = false;  // LibVLC's video thread only
  std::atomic<uint64_t> displayed_{0};
  std::atomic<bool> notifyPending_{false};
  std::atomic<bool> firstPictureArmed_{false};
};

}  // namespace orvel::player
