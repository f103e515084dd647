/*
 * Turns the frame buffer's YUV planes into a picture on the widget with OpenGL. A repaint reads
 * the latest planes under the buffer's lock, copies them into textures when their serial, size or
 * chroma differs from the last upload, and then draws one strip through the shader. All of that
 * rests on the program, buffer and textures made when the context is initialised; without a
 * program a paint stops at black. When the context goes, those objects are freed, and initialising
 * the next one also forgets what was uploaded.
 */
#include "gl_video_widget.h"

#include <QOpenGLContext>

#include "host_log.h"
#include "picture_rect.h"

#ifndef GL_RED
// OpenGL ES 2 headers can lack these names. At run time redGreenTextures_ and rowLength_ decide
// whether the values are used.
#define GL_RED 0x1903
#endif
#ifndef GL_RG
#define GL_RG 0x8227
#endif
#ifndef GL_R8
#define GL_R8 0x8229
#endif
#ifndef GL_RG8
#define GL_RG8 0x822B
#endif
#ifndef GL_UNPACK_ROW_LENGTH
#define GL_UNPACK_ROW_LENGTH 0x0CF2
#endif

namespace orvel::player {
namespace {

// Positions are already clip coordinates, so the viewport alone places and scales the picture.
// Coordinates are highp because mediump may be too coarse to address single texels in a wide
// picture.
const char* const kVertexShader = R"(
attribute highp vec2 position;
attribute highp vec2 texcoord;
varying highp vec2 coordinate;
void main() {
  coordinate = texcoord;
  gl_Position = vec4(position, 0.0, 1.0);
})";

// Limited-range YUV to RGB; `coefficients` are the matrix's (R from V, G from
// U, G from V, B from U). mode 0: I420 (U and V apart), 1: NV12 as RG, 2: NV12
// as luminance-alpha.
const char* const kFragmentShader = R"(
varying highp vec2 coordinate;
uniform sampler2D planeY;
uniform sampler2D planeU;
uniform sampler2D planeV;
uniform int mode;
uniform mediump vec4 coefficients;
void main() {
  mediump float y = 1.1643836 * (texture2D(planeY, coordinate).r - 0.0627451);
  mediump vec2 uv;
  if (mode == 0) uv = vec2(texture2D(planeU, coordinate).r, texture2D(planeV, coordinate).r);
  else if (mode == 1) uv = texture2D(planeU, coordinate).rg;
  else uv = texture2D(planeU, coordinate).ra;
  uv -= vec2(0.5019608);
  mediump vec3 rgb = vec3(y + coefficients.x * uv.y,
                          y - coefficients.y * uv.x - coefficients.z * uv.y,
                          y + coefficients.w * uv.x);
  gl_FragColor = vec4(clamp(rgb, 0.0, 1.0), 1.0);
})";

// Position (x, y) then texture coordinate (s, t) of a strip over the
// viewport; the first row of a plane is the picture's top.
constexpr GLfloat kQuad[] = {-1.f, -1.f, 0.f, 1.f, 1.f, -1.f, 1.f, 1.f,
                             -1.f, 1.f,  0.f, 0.f, 1.f, 1.f,  1.f, 0.f};

// Chroma halves round up, as in the buffer's layout: a 1919x1079 picture has 960x540 chroma
// planes.
QSize PlaneSize(const PlanarPicture& picture, int plane) {
  if (plane == 0) return picture.size;
  return QSize((picture.size.width() + 1) / 2, (picture.size.height() + 1) / 2);
}

}  // namespace

GlVideoWidget::GlVideoWidget(std::shared_ptr<VideoFrameBuffer> frames, QWidget* parent)
    : QOpenGLWidget(parent), frames_(std::move(frames)) {
  // Emitted on LibVLC's thread; queued, so the repaint happens here.
  connect(frames_.get(), &VideoFrameBuffer::frameReady, this, qOverload<>(&QOpenGLWidget::update),
          Qt::QueuedConnection);
}

GlVideoWidget::~GlVideoWidget() {
  // QOpenGLWidget's own destructor destroys the context after this part of
  // the object is gone: its aboutToBeDestroyed must not call back in here.
  disconnect(contextGone_);
  ReleaseGl();
}

void GlVideoWidget::ReleaseGl() {
  // Before initializeGL has run there is nothing to free and no context to make current.
  if (!context() || !isValid()) return;
  makeCurrent();
  if (textures_[0]) glDeleteTextures(3, textures_);
  // Zeroed names keep a second call from deleting them again, and the reset program makes paintGL
  // stop early until initializeGL runs again.
  for (auto& texture : textures_) texture = 0;
  quad_.destroy();
  program_.reset();
  doneCurrent();
}

void GlVideoWidget::setVideoScale(float factor) {
  scale_ = factor;
  update();
}

// The qualifier is needed: inside the class this member hides the free function of the same name.
QRect GlVideoWidget::PictureRect(QSize frame) const { return player::PictureRect(size(), frame, scale_); }

void GlVideoWidget::initializeGL() {
  initializeOpenGLFunctions();
  QOpenGLContext* gl = context();
  const int major = gl->format().majorVersion();
  redGreenTextures_ = major >= 3 || gl->hasExtension("GL_ARB_texture_rg") || gl->hasExtension("GL_EXT_texture_rg");
  // Desktop OpenGL has the row length setting, but OpenGL ES only from version 3; otherwise Upload
  // may have to go row by row.
  rowLength_ = !gl->isOpenGLES() || major >= 3;
  // A context that is lost and made again starts from nothing.
  disconnect(contextGone_);
  contextGone_ = connect(gl, &QOpenGLContext::aboutToBeDestroyed, this, &GlVideoWidget::ReleaseGl);

  auto program = std::make_unique<QOpenGLShaderProgram>();
  // Attribute locations take effect only at linking, so the comma expression binds them first;
  // paintGL relies on 0 and 1.
  if (!program->addShaderFromSourceCode(QOpenGLShader::Vertex, kVertexShader) ||
      !program->addShaderFromSourceCode(QOpenGLShader::Fragment, kFragmentShader) ||
      (program->bindAttributeLocation("position", 0), program->bindAttributeLocation("texcoord", 1),
       !program->link())) {
    HOST_ERROR("Video surface: the YUV shader does not build: %s", qUtf8Printable(program->log()));
    return;
  }
  program_ = std::move(program);
  program_->bind();
  // Sampler values are texture unit numbers and must match the GL_TEXTURE0 + plane used in Upload
  // and paintGL.
  program_->setUniformValue("planeY", 0);
  program_->setUniformValue("planeU", 1);
  program_->setUniformValue("planeV", 2);
  program_->release();
  quad_.create();
  quad_.bind();
  quad_.allocate(kQuad, sizeof(kQuad));
  quad_.release();
  glGenTextures(3, textures_);
  for (GLuint texture : textures_) {
    glBindTexture(GL_TEXTURE_2D, texture);
    // Only level 0 is ever allocated, and the default minifying filter expects mipmaps, so the
    // textures would be incomplete without this.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  for (auto& size : textureSizes_) size = QSize();
  // An empty size differs from any real picture's, so a paused picture with an unchanged serial is
  // still uploaded into the new context.
  uploadedSize_ = QSize();
}

void GlVideoWidget::Upload(const PlanarPicture& picture) {
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  for (int plane = 0; plane < picture.planeCount; ++plane) {
    const QSize size = PlaneSize(picture, plane);
    // NV12's second plane interleaves U and V, so one texel takes two bytes.
    const bool pairs = picture.chroma == FrameChroma::kNv12 && plane == 1;
    const int bytesPerTexel = pairs ? 2 : 1;
    GLenum format = pairs ? (redGreenTextures_ ? GL_RG : GL_LUMINANCE_ALPHA)
                          : (redGreenTextures_ ? GL_RED : GL_LUMINANCE);
    GLint internal = pairs ? (redGreenTextures_ ? GL_RG8 : GL_LUMINANCE_ALPHA)
                           : (redGreenTextures_ ? GL_R8 : GL_LUMINANCE);
    glActiveTexture(GL_TEXTURE0 + plane);
    glBindTexture(GL_TEXTURE_2D, textures_[plane]);
    // uploadedChroma_ is updated only after the loop, so a chroma change reallocates every plane
    // used, even where the size stayed the same but the texel format did not.
    if (textureSizes_[plane] != size || uploadedChroma_ != picture.chroma) {
      glTexImage2D(GL_TEXTURE_2D, 0, internal, size.width(), size.height(), 0, format, GL_UNSIGNED_BYTE, nullptr);
      textureSizes_[plane] = size;
    }
    // Pitches are bytes padded to 32, while OpenGL counts texels: NV12 chroma of a picture 1910
    // wide has a pitch of 1920, so 960 texels per row of which 955 are picture.
    const int rowTexels = picture.pitches[plane] / bytesPerTexel;
    if (rowLength_ || rowTexels == size.width()) {
      if (rowLength_) glPixelStorei(GL_UNPACK_ROW_LENGTH, rowTexels);
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, size.width(), size.height(), format, GL_UNSIGNED_BYTE,
                      picture.planes[plane]);
    } else {
      for (int row = 0; row < size.height(); ++row)
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, row, size.width(), 1, format, GL_UNSIGNED_BYTE,
                        picture.planes[plane] + static_cast<size_t>(row) * picture.pitches[plane]);
    }
  }
  // The row length is context state and would distort later uploads that expect tightly packed
  // rows.
  if (rowLength_) glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glActiveTexture(GL_TEXTURE0);
  uploadedSerial_ = picture.serial;
  uploadedChroma_ = picture.chroma;
  uploadedSize_ = picture.size;
  ++uploads_;
}

void GlVideoWidget::paintGL() {
  glClearColor(0.f, 0.f, 0.f, 1.f);
  glClear(GL_COLOR_BUFFER_BIT);
  if (!program_) return;
  QSize frame;
  FrameChroma chroma = FrameChroma::kI420;
  // The plane pointers hold only during this call, so the upload happens inside it; LibVLC's
  // thread waits for the same lock to swap in its next picture.
  const bool present = frames_->ReadLatest([&](const PlanarPicture& picture) {
    if (picture.serial != uploadedSerial_ || picture.size != uploadedSize_ || picture.chroma != uploadedChroma_)
      Upload(picture);
    frame = picture.size;
    chroma = picture.chroma;
  });
  const QRect target = PictureRect(frame);
  if (!present || target.isEmpty()) return;
  const qreal ratio = devicePixelRatioF();
  // OpenGL counts device pixels from the bottom: in a widget 600 high at ratio 2, a target at y 50
  // and 500 high starts at (600 - 50 - 500) * 2 = 100.
  glViewport(qRound(target.x() * ratio), qRound((height() - target.y() - target.height()) * ratio),
             qRound(target.width() * ratio), qRound(target.height() * ratio));
  // BT.709 for HD pictures, BT.601 below.
  const bool hd = frame.height() >= kHdColourHeight;
  program_->bind();
  // The mode must agree with the formats Upload chose: luminance-alpha puts V in alpha, red-green
  // puts it in green.
  program_->setUniformValue("mode", chroma == FrameChroma::kI420 ? 0 : redGreenTextures_ ? 1 : 2);
  // Chroma bytes of 128 cancel these terms, leaving grey: luma 16 gives 0 and 235 gives 1.
  program_->setUniformValue("coefficients", hd ? QVector4D(1.7927411f, 0.2132486f, 0.5329093f, 2.1124018f)
                                               : QVector4D(1.5960267f, 0.3917622f, 0.8129676f, 2.0172322f));
  // NV12 leaves the third texture untouched, which does not matter because the shader samples
  // planeV only in mode 0.
  for (int plane = 0; plane < 3; ++plane) {
    glActiveTexture(GL_TEXTURE0 + plane);
    glBindTexture(GL_TEXTURE_2D, textures_[plane]);
  }
  quad_.bind();
  program_->enableAttributeArray(0);
  program_->enableAttributeArray(1);
  // Offsets refer to the buffer bound at this moment, so quad_ must be bound first; each vertex is
  // four floats, position then texture coordinate.
  program_->setAttributeBuffer(0, GL_FLOAT, 0, 2, 4 * sizeof(GLfloat));
  program_->setAttributeBuffer(1, GL_FLOAT, 2 * sizeof(GLfloat), 2, 4 * sizeof(GLfloat));
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  program_->disableAttributeArray(0);
  program_->disableAttributeArray(1);
  quad_.release();
  program_->release();
  glActiveTexture(GL_TEXTURE0);
}

}  // namespace orvel::player
