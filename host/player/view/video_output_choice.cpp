#include "video_output_choice.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <string>

#include "host_log.h"

namespace orvel::player {
namespace {

// The renderer's name when a context can be made current, else empty.
std::string OpenGlRenderer() {
  // Other platforms (offscreen, minimal) compose no GL widgets into windows.
  const QString platform = QGuiApplication::platformName();
  if (platform != "xcb" && platform != "wayland") return {};
  QOpenGLContext context;
  if (!context.create()) return {};
  QOffscreenSurface surface;
  surface.setFormat(context.format());
  surface.create();
  if (!surface.isValid() || !context.makeCurrent(&surface)) return {};
  const auto* name = context.functions()->glGetString(GL_RENDERER);
  std::string renderer = name ? reinterpret_cast<const char*>(name) : "unknown renderer";
  context.doneCurrent();
  return renderer;
}

VideoOutput Choose() {
  const QByteArray forced = qgetenv("ORVEL_VIDEO_OUTPUT");
  if (forced == "painter") {
    HOST_INFO("Video output: RGB pictures painted by QPainter (ORVEL_VIDEO_OUTPUT=painter)");
    return VideoOutput::kPainter;
  }
  if (forced != "swscale") {
    if (std::string renderer = OpenGlRenderer(); !renderer.empty()) {
      HOST_INFO("Video output: OpenGL, YUV planes converted and scaled in a shader (%s)", renderer.c_str());
      return VideoOutput::kOpenGl;
    }
    HOST_WARNING("Video output: no OpenGL context on platform '%s', falling back to software scaling",
                 qUtf8Printable(QGuiApplication::platformName()));
  }
  HOST_INFO("Video output: software, YUV planes scaled by libswscale on the decoder's thread, then blitted");
  return VideoOutput::kScaledBlit;
}

}  // namespace

VideoOutput ChosenVideoOutput() {
  static const VideoOutput chosen = Choose();
  return chosen;
}

const char* VideoOutputName(VideoOutput output) {
  switch (output) {
    case VideoOutput::kOpenGl:
      return "opengl";
    case VideoOutput::kScaledBlit:
      return "swscale";
    case VideoOutput::kPainter:
      return "painter";
  }
  return "unknown";
}

}  // namespace orvel::player
