#include "browse/browse_environment.h"

#include "playback/video_control.h"
#include "window_context/window_context.h"

namespace app::browse {

namespace {

// No Plex server is linked until the Plex package provides its registry.
class EmptyPlexRegistry final : public PlexRegistryPort {
 public:
  toolkit::Future<toolkit::Done> ensureInitialized() override { return toolkit::Future<toolkit::Done>::ready({}); }
  std::vector<PlexRegistryEntry> entries() const override { return {}; }
};

}  // namespace

BrowseEnvironment::BrowseEnvironment(toolkit::WindowContext& context)
    : context_(context), empty_registry_(std::make_unique<EmptyPlexRegistry>()) {
  plex.registry = empty_registry_.get();
  toolkit::WindowContext* window = &context;
  launchVideo = [window](const QString& provider, const catalog::XChannel& channel, const QString& category) {
    VideoControl::of(*window).launchVideo(provider, channel, category);
  };
}

}  // namespace app::browse
