#include "video_frame_buffer.h"

#include <cstring>

namespace orvel::player {

namespace {
// Beyond this LibVLC is asked to scale down; keeps a hostile stream from
// making us allocate gigabytes.
constexpr unsigned kMaxSide = 8192;
}  // namespace

VideoFrameBuffer::VideoFrameBuffer(QObject* parent) : QObject(parent) {}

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

unsigned VideoFrameBuffer::Format(void** opaque, char* chroma, unsigned* width, unsigned* height,
                                  unsigned* pitches, unsigned* lines) {
  auto* self = static_cast<VideoFrameBuffer*>(*opaque);
  std::memcpy(chroma, "RV32", 4);
  // LibVLC 3.0 offers the decoder's padded size (160x120 arrives as 160x130)
  // and would stretch the picture into it; ask for the visible size instead.
  if (QSize visible = self->VisibleSize(); !visible.isEmpty()) {
    *width = static_cast<unsigned>(visible.width());
    *height = static_cast<unsigned>(visible.height());
  }
  while (*width > kMaxSide || *height > kMaxSide) {
    *width = (*width + 1) / 2;
    *height = (*height + 1) / 2;
  }
  if (*width == 0 || *height == 0) return 0;
  pitches[0] = *width * 4;
  lines[0] = *height;
  std::lock_guard lock(self->mutex_);
  self->width_ = *width;
  self->height_ = *height;
  size_t bytes = size_t{*width} * *height * 4;
  self->back_.assign(bytes, 0);
  self->front_.assign(bytes, 0);
  self->hasFrame_ = false;
  return 1;
}

QSize VideoFrameBuffer::VisibleSize() {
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
  QSize size;
  libvlc_media_track_t** tracks = nullptr;
  unsigned count = f.libvlc_media_tracks_get(media, &tracks);
  for (unsigned i = 0; i < count && size.isEmpty(); ++i) {
    const libvlc_media_track_t* track = tracks[i];
    if (track->i_type != libvlc_track_video || !track->video) continue;
    uint64_t w = track->video->i_width, h = track->video->i_height;
    if (track->video->i_sar_num > 0 && track->video->i_sar_den > 0)
      w = w * track->video->i_sar_num / track->video->i_sar_den;
    if (w > 0 && h > 0 && w <= kMaxSide && h <= kMaxSide) size = QSize(int(w), int(h));
  }
  if (tracks) f.libvlc_media_tracks_release(tracks, count);
  f.libvlc_media_release(media);
  return size;
}

void VideoFrameBuffer::FormatCleanup(void*) {}

void* VideoFrameBuffer::Lock(void* opaque, void** planes) {
  auto* self = static_cast<VideoFrameBuffer*>(opaque);
  // LibVLC's video thread is the only writer of back_, and only Display
  // (same thread) swaps it, so the pointer stays valid until Unlock.
  planes[0] = self->back_.data();
  self->written_ = true;
  return nullptr;
}

void VideoFrameBuffer::Unlock(void*, void*, void* const*) {}

void VideoFrameBuffer::Display(void* opaque, void*) {
  auto* self = static_cast<VideoFrameBuffer*>(opaque);
  {
    std::lock_guard lock(self->mutex_);
    // A re-display of the picture already in front locks nothing new.
    if (self->written_) self->front_.swap(self->back_);
    self->written_ = false;
    self->hasFrame_ = true;
  }
  self->displayed_.fetch_add(1);
  if (self->firstPictureArmed_.exchange(false)) emit self->firstPicture();
  if (!self->notifyPending_.exchange(true)) emit self->frameReady();
}

QImage VideoFrameBuffer::LatestFrame() {
  notifyPending_.store(false);
  std::lock_guard lock(mutex_);
  if (!hasFrame_) return {};
  QImage view(front_.data(), static_cast<int>(width_), static_cast<int>(height_),
              static_cast<qsizetype>(width_) * 4, QImage::Format_RGB32);
  return view.copy();
}

void VideoFrameBuffer::Clear() {
  {
    std::lock_guard lock(mutex_);
    hasFrame_ = false;
  }
  if (!notifyPending_.exchange(true)) emit frameReady();
}

QSize VideoFrameBuffer::frameSize() const {
  std::lock_guard lock(mutex_);
  return QSize(static_cast<int>(width_), static_cast<int>(height_));
}

}  // namespace orvel::player
