#pragma once
// A VideoHost without a display: surfaces are records in a list, in stacking
// order (last = top). Used by tests and benchmarks, and wherever the host
// runs headless. GUI thread only.
#include <QObject>

#include <memory>
#include <vector>

#include "video_host.h"

namespace orvel::player {

class MemorySurface : public VideoSurface {
 public:
  explicit MemorySurface(const QRect& rect);
  void setGeometry(const QRect& rect) override { geometry_ = rect; }
  QRect geometry() const override { return geometry_; }
  void raise() override;
  void lower() override;
  void setVideoScale(float factor) override { scale_ = factor; }
  float videoScale() const { return scale_; }
  std::shared_ptr<VideoFrameBuffer> frameBuffer() const override { return buffer_; }
  void showMessage(const QString& text) override { message_ = text; }
  QString message() const override { return message_; }

 private:
  friend class MemoryVideoHost;
  class MemoryVideoHost* host_ = nullptr;
  QRect geometry_;
  float scale_ = 0.f;
  std::shared_ptr<VideoFrameBuffer> buffer_;
  QString message_;
  // Ends the picture's hand-over of the message with the surface.
  std::unique_ptr<QObject> receiver_ = std::make_unique<QObject>();
};

class MemoryVideoHost : public VideoHost {
 public:
  explicit MemoryVideoHost(QSize clientSize) : size_(clientSize) {}
  ~MemoryVideoHost() override;

  void setClientSize(QSize size) { size_ = size; }
  QSize clientSize() const override { return size_; }
  VideoSurface* CreateSurface(const QRect& rect) override;
  void DestroySurface(VideoSurface* surface) override;
  bool HasSurface(const VideoSurface* surface) const override;

  // Bottom to top.
  const std::vector<std::unique_ptr<MemorySurface>>& surfaces() const { return surfaces_; }

 private:
  friend class MemorySurface;
  void Restack(MemorySurface* surface, bool toTop);

  QSize size_;
  std::vector<std::unique_ptr<MemorySurface>> surfaces_;
};

}  // namespace orvel::player
