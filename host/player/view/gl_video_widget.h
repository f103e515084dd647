#pragma once
// A video surface on the graphics card: each new picture's YUV planes are
// uploaded as textures (once per picture, whatever repaints the widget) and a
// shader converts them to RGB while drawing them scaled into the picture's
// rectangle; black around it and before the first picture. Qt composes the
// widget under the window's other widgets, so a transparent UI above it shows
// the video through.
//
// GUI thread only; frames arrive on LibVLC's thread and only schedule a repaint.
#include <QOpenGLBuffer>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QOpenGLWidget>

#include <memory>

#include "video_frame_buffer.h"
#include "video_picture.h"

namespace orvel::player {

class GlVideoWidget : public QOpenGLWidget, public VideoPicture, protected QOpenGLFunctions {
  Q_OBJECT
 public:
  GlVideoWidget(std::shared_ptr<VideoFrameBuffer> frames, QWidget* parent);
  ~GlVideoWidget() override;

  QWidget* widget() override { return this; }
  void setVideoScale(float factor) override;
  QRect PictureRect(QSize frame) const override;

  // Pictures uploaded so far (tests: a repaint without a new picture uploads none).
  uint64_t uploads() const { return uploads_; }

 protected:
  void initializeGL() override;
  void paintGL() override;

 private:
  void Upload(const PlanarPicture& picture);
  void ReleaseGl();

  std::shared_ptr<VideoFrameBuffer> frames_;
  float scale_ = 0.f;
  std::unique_ptr<QOpenGLShaderProgram> program_;
  QOpenGLBuffer quad_{QOpenGLBuffer::VertexBuffer};
  GLuint textures_[3] = {0, 0, 0};
  QSize textureSizes_[3];
  bool redGreenTextures_ = false;  // GL_R8/GL_RG8, else luminance formats
  bool rowLength_ = false;         // GL_UNPACK_ROW_LENGTH
  uint64_t uploadedSerial_ = 0;
  FrameChroma uploadedChroma_ = FrameChroma::kI420;
  QSize uploadedSize_;
  uint64_t uploads_ = 0;
  QMetaObject::Connection contextGone_;
};

}  // namespace orvel::player
