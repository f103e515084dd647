/*
 * Points the browse port's launch slot at this window's VideoControl, looked up at call time
 * through a raw pointer, so the context must outlive the port.
 */
#include "app/window_port_fills.h"

#include "browse/browse_environment.h"
#include "playback/video_control.h"
#include "window_context/window_context.h"

namespace app {

void fillBrowseEnvironment(toolkit::WindowContext& context, browse::BrowseEnvironment& port) {
  toolkit::WindowContext* window = &context;
  port.launchVideo = [window](const QString& provider, const catalog::XChannel& channel, const QString& category) {
    VideoControl::of(*window).launchVideo(provider, channel, category);
  };
}

}  // namespace app
