/*
 * Settles how video is painted from the environment variable, the Qt platform and the renderer
 * name of a short-lived OpenGL context. ChosenVideoOutput runs Choose on its first call and keeps
 * the answer. Choose gets the name from OpenGlRenderer and lets SoftwareRasterizer judge it; an
 * empty name means that no context could be made current.
 */
#include "video_output_choice.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <string>

#include "host_log.h"

namespace orvel::player {
namespace {

// Mesa's CPU rasterizers: OpenGL through them costs more CPU than scaling in
// software, so they are no reason to leave the software path.
bool SoftwareRasterizer(const std::string& renderer) {
  for (const char* name : {"llvmpipe", "softpipe", "swrast", "SWR"})
    if (renderer.find(name) != std::string::npos) return true;
  return false;
}

}  // namespace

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
  // Copied while the context is still current, as the text belongs to OpenGL. A null name becomes
  // non-empty text, because callers read empty as "no context".
  std::string renderer = name ? reinterpret_cast<const char*>(name) : "unknown renderer";
  context.doneCurrent();
  return renderer;
}

namespace {

VideoOutput Choose() {
  const QByteArray forced = qgetenv("ORVEL_VIDEO_OUTPUT");
  if (forced == "painter") {
    hostlog::Notice("Video output: RGB pictures painted by QPainter (ORVEL_VIDEO_OUTPUT=painter)");
    return VideoOutput::kPainter;
  }
  if (forced != "swscale") {
    const std::string renderer = OpenGlRenderer();
    // Forcing opengl skips only the rasterizer test: "llvmpipe ..." is taken when forced and
    // otherwise goes on to software scaling. An unset or unknown value is treated as no force.
    if (!renderer.empty() && (forced == "opengl" || !SoftwareRasterizer(renderer))) {
      hostlog::Notice("Video output: OpenGL, YUV planes converted and scaled in a shader (%s)", renderer.c_str());
      return VideoOutput::kOpenGl;
    }
    if (renderer.empty())
      hostlog::Notice("Video output: no OpenGL context on platform '%s', falling back to software scaling",
                   qUtf8Printable(QGuiApplication::platformName()));
    else
      hostlog::Notice("Video output: OpenGL renders on the CPU here (%s): software scaling is cheaper "
                "(ORVEL_VIDEO_OUTPUT=opengl forces OpenGL)",
                renderer.c_str());
  }
  hostlog::Notice("Video output: software, YUV planes scaled by libswscale on the decoder's thread, then blitted");
  return VideoOutput::kScaledBlit;
}

}  // namespace

VideoOutput ChosenVideoOutput() {
  // Initialised on the first call only, so later changes to the environment have no effect.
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
  // Reached only by a value outside the enum.
  return "unknown";
}

}  // namespace orvel::player
