/*
 * Keeps video surfaces as owned records in a vector whose order is the stacking order. A new
 * surface goes to the end, hence on top; its raise and lower reach Restack through the host
 * pointer set at creation. Restack moves the owning pointer, not the surface, so pointers handed
 * out stay valid until DestroySurface or the host's end.
 */
#include "memory_video_host.h"

#include <algorithm>

namespace orvel::player {

MemorySurface::MemorySurface(const QRect& rect)
    : geometry_(rect), buffer_(std::make_shared<VideoFrameBuffer>()) {
  // With receiver_ as context the connection ends with the surface, even while others still share
  // the buffer.
  QObject::connect(buffer_.get(), &VideoFrameBuffer::frameReady, receiver_.get(), [this] { message_.clear(); },
                   Qt::QueuedConnection);
}

void MemorySurface::raise() {
  if (host_) host_->Restack(this, true);
}

void MemorySurface::lower() {
  if (host_) host_->Restack(this, false);
}

MemoryVideoHost::~MemoryVideoHost() = default;

VideoSurface* MemoryVideoHost::CreateSurface(const QRect& rect) {
  auto surface = std::make_unique<MemorySurface>(rect);
  surface->host_ = this;
  surfaces_.push_back(std::move(surface));
  return surfaces_.back().get();
}

void MemoryVideoHost::DestroySurface(VideoSurface* surface) {
  std::erase_if(surfaces_, [surface](const auto& s) { return s.get() == surface; });
}

bool MemoryVideoHost::HasSurface(const VideoSurface* surface) const {
  return std::any_of(surfaces_.begin(), surfaces_.end(),
                     [surface](const auto& s) { return s.get() == surface; });
}

void MemoryVideoHost::Restack(MemorySurface* surface, bool toTop) {
  auto it = std::find_if(surfaces_.begin(), surfaces_.end(),
                         [surface](const auto& s) { return s.get() == surface; });
  if (it == surfaces_.end()) return;
  // Taken out first, because erasing a filled entry would destroy the surface.
  auto owned = std::move(*it);
  surfaces_.erase(it);
  if (toTop)
    surfaces_.push_back(std::move(owned));
  else
    surfaces_.insert(surfaces_.begin(), std::move(owned));
}

}  // namespace orvel::player
