#pragma once
// How a window's video surfaces paint, chosen once per process and logged:
//   - kOpenGl: the decoder's YUV planes uploaded as textures and converted and
//     scaled in a shader (GlVideoWidget), where an OpenGL context can be made
//     on a windowing platform and its renderer is a graphics card (Mesa's
//     CPU rasterizers, llvmpipe under Xvfb, pay more CPU for the same
//     picture than libswscale);
//   - kScaledBlit: the planes converted and scaled to the surface's size with
//     libswscale on LibVLC's thread, then blitted (ScaledVideoWidget);
//   - kPainter: LibVLC's RGB pictures scaled by QPainter on the GUI thread
//     (VideoSurfaceWidget), the oldest path, kept for comparison.
// ORVEL_VIDEO_OUTPUT=opengl|swscale|painter forces one (opengl falls back to
// swscale when no context can be made). GUI thread, after QApplication.
#include <string>

namespace orvel::player {

enum class VideoOutput { kOpenGl, kScaledBlit, kPainter };

VideoOutput ChosenVideoOutput();

// The renderer of an OpenGL context made current on this platform (empty
// when none can be), whether or not the choice above takes it.
std::string OpenGlRenderer();

const char* VideoOutputName(VideoOutput output);

}  // namespace orvel::player
