#pragma once
// Receives one player's decoded pictures in memory (the video's own size) and
// keeps the latest complete one for painting: as RV32, LibVLC's software
// conversion to RGB, or as the decoder's YUV planes (I420, or NV12 where the
// decoder gives NV12), which a GPU surface converts and scales itself.
//
// Contract:
//   - LibVLC calls the format, lock, unlock and display callbacks on its video
//     thread; `LatestFrame()`, `ReadLatest()`, `LatestScaled()` and
//     `frameSize()` may be called from any thread (the GUI thread paints).
//     One mutex guards the front buffers.
//   - `frameReady` is emitted on LibVLC's thread after a new picture; connect
//     it queued (the default across threads). It is emitted once until the
//     next `LatestFrame()`, `ReadLatest()` or `LatestScaled()`, so a slow
//     painter is never flooded.
//   - The buffer must outlive every player attached to it until that player
//     is stopped or released; hold it by shared_ptr beside the player.
//   - `displayedFrames()` counts pictures LibVLC delivered, including
//     re-displays of the same picture.
//   - `ArmFirstPicture()` makes the next picture emit `firstPicture` once,
//     on LibVLC's thread, whether or not anyone paints.
//   - Planar buffers can also keep each picture converted to RGB at the size
//     it takes in a surface (`SetScaleTarget`), done on LibVLC's thread with
//     libswscale, so a surface without OpenGL only blits it.
#include <QImage>
#include <QObject>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <vector>

#include "libvlc_functions.h"
#include "picture_scaler.h"
#include "planar_picture.h"

namespace orvel::player {

class VideoFrameBuffer : public QObject {
  Q_OBJECT
 public:
  // `chroma` kI420 asks for the decoder's planes (NV12 kept where offered).
  explicit VideoFrameBuffer(FrameChroma chroma = FrameChroma::kRv32, QObject* parent = nullptr);

  // Routes `player`'s pictures here (the memory counterpart of a window handle).
  bool AttachTo(const LibVlcFunctions& functions, libvlc_media_player_t* player);

  // A copy of the latest complete picture in RGB; null before the first one.
  QImage LatestFrame();
  QSize frameSize() const;
  uint64_t displayedFrames() const { return displayed_.load(); }
  void ArmFirstPicture() { firstPictureArmed_.store(true); }

  // Planar buffers: runs `reader` on the latest picture's planes under the
  // buffer's lock (keep it short: an upload); false, without calling it,
  // when there is no picture.
  bool ReadLatest(const std::function<void(const PlanarPicture&)>& reader);

  // Planar buffers: keep every new picture also scaled to where it goes in a
  // surface of `area` at `scale` (see PictureRect); an empty area stops it.
  void SetScaleTarget(QSize area, float scale);
  // The latest picture so scaled; null when there is none yet.
  QImage LatestScaled();

  // Forgets the picture kept, so the surface paints black until the next
  // one: a media that fails before its first picture must not leave the
  // previous media's last picture standing under its error.
  void Clear();
  // Clear, and frees the pictures and the scalers' buffers too: only while
  // no player attached here plays (after its stop, which ends LibVLC's
  // video thread); the next picture's format allocates them again.
  void ReleasePictures();

 signals:
  void frameReady();
  void firstPicture();

 private:
  struct Layout {
    FrameChroma chroma = FrameChroma::kRv32;
    unsigned width = 0;
    unsigned height = 0;
    int planeCount = 0;
    unsigned pitches[3] = {0, 0, 0};
    unsigned lines[3] = {0, 0, 0};
    size_t offsets[3] = {0, 0, 0};
    size_t bytes = 0;
  };
  static Layout LayoutFor(FrameChroma chroma, unsigned width, unsigned height);
  static PlanarPicture PlanesOf(const Layout& layout, const std::vector<uchar>& memory, uint64_t serial);

  static unsigned Format(void** opaque, char* chroma, unsigned* width, unsigned* height,
                         unsigned* pitches, unsigned* lines);
  static void FormatCleanup(void* opaque);
  // The current media (identity only; null when there is none or it cannot
  // be asked) and its video track's visible size, empty while unknown.
  struct TrackSize {
    const void* media = nullptr;
    QSize size;
  };
  TrackSize VisibleSize();
  static void* Lock(void* opaque, void** planes);
  static void Unlock(void* opaque, void* picture, void* const* planes);
  static void Display(void* opaque, void* picture);
  // LibVLC's video thread: the scaled copy of `source` for the surface.
  void ScaleForSurface(const std::vector<uchar>& source, bool fresh);
  void Notify();

  const FrameChroma requested_;
  // Read by the format callback to learn the picture's visible size.
  LibVlcFunctions functions_;
  libvlc_media_player_t* player_ = nullptr;
  mutable std::mutex mutex_;
  Layout layout_;
  std::vector<uchar> back_;
  std::vector<uchar> front_;
  bool hasFrame_ = false;
  uint64_t serial_ = 0;
  bool written_ = false;  // LibVLC's video thread only
  // The media whose output is refused until its size is known, since when.
  const void* refusedMedia_ = nullptr;                 // LibVLC's video thread only
  std::chrono::steady_clock::time_point refusingSince_;  // LibVLC's video thread only
  QSize scaleArea_;
  float scaleFactor_ = 0.f;
  QImage scaledFront_;
  QImage scaledBack_;      // LibVLC's video thread only
  bool scaledReady_ = false;  // LibVLC's video thread only
  PictureScaler surfaceScaler_;  // LibVLC's video thread only
  PictureScaler copyScaler_;     // under mutex_
  std::atomic<uint64_t> displayed_{0};
  std::atomic<bool> notifyPending_{false};
  std::atomic<bool> firstPictureArmed_{false};
};

}  // namespace orvel::player
