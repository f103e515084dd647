#pragma once
// Takes up the Plex progress reports of a playback the window plays without
// its tracker: a Plex item restored at start, or one whose tracker ended
// while the player went on. The last Plex playback context saved in the
// preferences names the server and item; when `expectedRatingKey` is not
// empty it must be that context's item. At most one resume runs at a time per
// window. The window context must outlive the resume it starts. GUI thread.
#include <QString>

namespace toolkit {
class WindowContext;
}

namespace app {

struct PlexTrackerResumeState {
  bool inProgress = false;
};

void ensurePlexTrackerForResume(toolkit::WindowContext& context, const QString& expectedRatingKey);

}  // namespace app
