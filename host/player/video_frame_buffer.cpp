#include "video_frame_buffer.h"

#include <cstring>

#include "host_log.h"
#include "picture_rect.h"

namespace orvel::player {

namespace {
// Beyond this LibVLC is asked to scale down; keeps a hostile stream from
// making us allocate gigabytes.
constexpr unsigned kMaxSide = 8192;
// Row starts on 32 bytes suit both SIMD copies and texture uploads.
constexpr unsigned Align32(unsigned bytes) { return (bytes + 31u) & ~31u; }
// Long enough for a loaded machine to decode the few pictures after which
// LibVLC knows a stream's size.
constexpr auto kVisibleSizeWait = std::chrono::milliseconds(1500);
}  // namespace

VideoFrameBuffer::VideoFrameBuffer(FrameChroma chroma, QObject* parent)
    : QObject(parent), requested_(chroma == FrameChroma::kNv12 ? FrameChroma::kI420 : chroma) {}

bool VideoFrameBuffer::AttachTo(const LibVlcFunctions& functions, libvlc_media_player_t* player) {
  if (!player || !functions.libvlc_video_set_callbacks || !functions.libvlc_video_set_format_callbacks)
    return false;
  {
    std::lock_guard lock(mutex_);
    functions_ = functions;
    player_ = player;
  }
  functions.libvlc_video_set_callbacks(player, &Lock, &Unlock, &Display, this);
  functions.libvlc_video_set_format_callbacks(player, &Format, &FormatCleanup);
  return true;
}

VideoFrameBuffer::Layout VideoFrameBuffer::LayoutFor(FrameChroma chroma, unsigned width, unsigned height) {
  Layout layout;
  layout.chroma = chroma;
  layout.width = width;
  layout.height = height;
  const unsigned chromaWidth = (width + 1) / 2, chromaHeight = (height + 1) / 2;
  switch (chroma) {
    case FrameChroma::kRv32:
      layout.planeCount = 1;
      layout.pitches[0] = width * 4;
      layout.lines[0] = height;
      break;
    case FrameChroma::kI420:
      layout.planeCount = 3;
      layout.pitches[0] = Align32(width);
      layout.lines[0] = height;
      for (int i = 1; i < 3; ++i) {
        layout.pitches[i] = Align32(chromaWidth);
        layout.lines[i] = chromaHeight;
      }
      break;
    case FrameChroma::kNv12:
      layout.planeCount = 2;
      layout.pitches[0] = Align32(width);
      layout.lines[0] = height;
      layout.pitches[1] = Align32(chromaWidth * 2);
      layout.lines[1] = chromaHeight;
      break;
  }
  for (int i = 0; i < layout.planeCount; ++i) {
    layout.offsets[i] = layout.bytes;
    layout.bytes += size_t{layout.pitches[i]} * layout.lines[i];
  }
  return layout;
}

PlanarPicture VideoFrameBuffer::PlanesOf(const Layout& layout, const std::vector<uchar>& memory,
                                         uint64_t serial) {
  PlanarPicture picture;
  picture.chroma = layout.chroma;
  picture.size = QSize(static_cast<int>(layout.width), static_cast<int>(layout.height));
  picture.planeCount = layout.planeCount;
  picture.serial = serial;
  for (int i = 0; i < layout.planeCount; ++i) {
    picture.planes[i] = memory.data() + layout.offsets[i];
    picture.pitches[i] = static_cast<int>(layout.pitches[i]);
  }
  return picture;
}

unsigned VideoFrameBuffer::Format(void** opaque, char* chroma, unsigned* width, unsigned* height,
                                  unsigned* pitches, unsigned* lines) {
  auto* self = static_cast<VideoFrameBuffer*>(*opaque);
  FrameChroma wanted = self->requested_;
  if (wanted != FrameChroma::kRv32 && std::memcmp(chroma, "NV12", 4) == 0) wanted = FrameChroma::kNv12;
  std::memcpy(chroma, wanted == FrameChroma::kRv32 ? "RV32" : wanted == FrameChroma::kNv12 ? "NV12" : "I420", 4);
  // LibVLC 3.0 offers the decoder's padded buffer (1920x1080 H.264 arrives
  // as 1920x1090, 160x120 as 160x130) and scales the picture into whatever
  // size is answered: an extra pass over every picture on its video thread
  // and a picture a few rows too tall. The visible size is the media track's,
  // which LibVLC fills in only after this first call where the demuxer does
  // not know it (TS, HLS): until then the output is refused, and LibVLC asks
  // again at the next decoded picture. A stream that never tells its size
  // gets the offered one after kVisibleSizeWait.
  const unsigned offeredWidth = *width, offeredHeight = *height;
  const TrackSize track = self->VisibleSize();
  const auto now = std::chrono::steady_clock::now();
  if (track.size.isEmpty() && track.media) {
    if (self->refusedMedia_ != track.media) {
      self->refusedMedia_ = track.media;
      self->refusingSince_ = now;
    }
    if (now - self->refusingSince_ < kVisibleSizeWait) return 0;
  }
  if (!track.size.isEmpty()) {
    *width = static_cast<unsigned>(track.size.width());
    *height = static_cast<unsigned>(track.size.height());
  }
  const bool waited = track.media && self->refusedMedia_ == track.media;
  HOST_INFO("Video format: LibVLC offers %ux%u, pictures of %ux%u%s", offeredWidth, offeredHeight, *width, *height,
            waited ? " (after waiting for the stream's size)" : "");
  self->refusedMedia_ = nullptr;
  while (*width > kMaxSide || *height > kMaxSide) {
    *width = (*width + 1) / 2;
    *height = (*height + 1) / 2;
  }
  if (*width == 0 || *height == 0) return 0;
  Layout layout = LayoutFor(wanted, *width, *height);
  for (int i = 0; i < layout.planeCount; ++i) {
    pitches[i] = layout.pitches[i];
    lines[i] = layout.lines[i];
  }
  std::lock_guard lock(self->mutex_);
  self->layout_ = layout;
  self->back_.assign(layout.bytes, 0);
  self->front_.assign(layout.bytes, 0);
  self->hasFrame_ = false;
  self->scaledFront_ = QImage();
  return 1;
}

VideoFrameBuffer::TrackSize VideoFrameBuffer::VisibleSize() {
  LibVlcFunctions f;
  libvlc_media_player_t* player;
  {
    std::lock_guard lock(mutex_);
    f = functions_;
    player = player_;
  }
  if (!player || !f.libvlc_media_player_get_media || !f.libvlc_media_tracks_get ||
      !f.libvlc_media_tracks_release || !f.libvlc_media_release)
    return {};
  libvlc_media_t* media = f.libvlc_media_player_get_media(player);
  if (!media) return {};
  TrackSize result;
  result.media = media;
  libvlc_media_track_t** tracks = nullptr;
  unsigned count = f.libvlc_media_tracks_get(media, &tracks);
  for (unsigned i = 0; i < count && result.size.isEmpty(); ++i) {
    const libvlc_media_track_t* track = tracks[i];
    if (track->i_type != libvlc_track_video || !track->video) continue;
    uint64_t w = track->video->i_width, h = track->video->i_height;
    if (track->video->i_sar_num > 0 && track->video->i_sar_den > 0)
      w = w * track->video->i_sar_num / track->video->i_sar_den;
    if (w > 0 && h > 0 && w <= kMaxSide && h <= kMaxSide) result.size = QSize(int(w), int(h));
  }
  if (tracks) f.libvlc_media_tracks_release(tracks, count);
  f.libvlc_media_release(media);
  return result;
}

void VideoFrameBuffer::FormatCleanup(void*) {}

void* VideoFrameBuffer::Lock(void* opaque, void** planes) {
  auto* self = static_cast<VideoFrameBuffer*>(opaque);
  // LibVLC's video thread is the only writer of back_, and only Display
  // (same thread) swaps it, so the pointers stay valid until Unlock.
  for (int i = 0; i < self->layout_.planeCount; ++i) planes[i] = self->back_.data() + self->layout_.offsets[i];
  self->written_ = true;
  return nullptr;
}

void VideoFrameBuffer::Unlock(void*, void*, void* const*) {}

void VideoFrameBuffer::Display(void* opaque, void*) {
  auto* self = static_cast<VideoFrameBuffer*>(opaque);
  const bool fresh = self->written_;
  if (self->layout_.chroma != FrameChroma::kRv32) self->ScaleForSurface(fresh ? self->back_ : self->front_, fresh);
  {
    std::lock_guard lock(self->mutex_);
    // A re-display of the picture already in front locks nothing new.
    if (fresh) {
      self->front_.swap(self->back_);
      ++self->serial_;
    }
    if (self->scaledReady_) std::swap(self->scaledFront_, self->scaledBack_);
    self->scaledReady_ = false;
    self->written_ = false;
    self->hasFrame_ = true;
  }
  self->displayed_.fetch_add(1);
  if (self->firstPictureArmed_.exchange(false)) emit self->firstPicture();
  self->Notify();
}

void VideoFrameBuffer::ScaleForSurface(const std::vector<uchar>& source, bool fresh) {
  QSize area;
  float factor;
  QSize current;
  {
    std::lock_guard lock(mutex_);
    area = scaleArea_;
    factor = scaleFactor_;
    current = scaledFront_.size();
  }
  const Layout& layout = layout_;  // written only by Format, on this thread
  QRect target = PictureRect(area, QSize(int(layout.width), int(layout.height)), factor);
  if (target.isEmpty() || (!fresh && target.size() == current)) return;
  // The previous front may still be painted from: scale into a new image
  // then, never into pixels the GUI thread holds.
  QImage& image = scaledBack_;
  if (image.size() != target.size() || !image.isDetached()) image = PictureScaler::NewTarget(target.size());
  scaledReady_ = !image.isNull() && surfaceScaler_.Scale(PlanesOf(layout, source, 0), image);
}

void VideoFrameBuffer::Notify() {
  if (!notifyPending_.exchange(true)) emit frameReady();
}

QImage VideoFrameBuffer::LatestFrame() {
  notifyPending_.store(false);
  std::lock_guard lock(mutex_);
  if (!hasFrame_) return {};
  const auto width = static_cast<int>(layout_.width), height = static_cast<int>(layout_.height);
  if (layout_.chroma == FrameChroma::kRv32) {
    QImage view(front_.data(), width, height, static_cast<qsizetype>(layout_.pitches[0]), QImage::Format_RGB32);
    return view.copy();
  }
  QImage rgb(width, height, QImage::Format_RGB32);
  if (rgb.isNull() || !copyScaler_.Scale(PlanesOf(layout_, front_, serial_), rgb)) return {};
  return rgb;
}

bool VideoFrameBuffer::ReadLatest(const std::function<void(const PlanarPicture&)>& reader) {
  notifyPending_.store(false);
  std::lock_guard lock(mutex_);
  if (!hasFrame_ || layout_.chroma == FrameChroma::kRv32) return false;
  reader(PlanesOf(layout_, front_, serial_));
  return true;
}

void VideoFrameBuffer::SetScaleTarget(QSize area, float scale) {
  std::lock_guard lock(mutex_);
  scaleArea_ = area;
  scaleFactor_ = scale;
}

QImage VideoFrameBuffer::LatestScaled() {
  notifyPending_.store(false);
  std::lock_guard lock(mutex_);
  return hasFrame_ ? scaledFront_ : QImage();
}

void VideoFrameBuffer::Clear() {
  {
    std::lock_guard lock(mutex_);
    hasFrame_ = false;
  }
  Notify();
}

void VideoFrameBuffer::ReleasePictures() {
  {
    std::lock_guard lock(mutex_);
    hasFrame_ = false;
    std::vector<uchar>().swap(back_);
    std::vector<uchar>().swap(front_);
    layout_ = Layout{};
    scaledFront_ = QImage();
    scaledBack_ = QImage();
    scaledReady_ = false;
    written_ = false;
    surfaceScaler_.Reset();
    copyScaler_.Reset();
  }
  Notify();
}

QSize VideoFrameBuffer::frameSize() const {
  std::lock_guard lock(mutex_);
  return QSize(static_cast<int>(layout_.width), static_cast<int>(layout_.height));
}

}  // namespace orvel::player
