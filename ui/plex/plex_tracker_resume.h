#pragma once
// Takes up the Plex progress reports of a playback the window plays without
// its tracker: a Plex item restored at start, or one whose tracker ended
// while the player went on. It also notes the playback's HLS fall-back (see
// Globals::plexHlsFallbackUrl). The last Plex playback context saved in the
// preferences names the server and item; when `expectedRatingKey` is not
// empty it must be that context's item. At most one resume runs at a time per
// window. The window context must outlive the resume it starts. GUI thread.
#include <QString>
#include <QUrl>

#include "future/future.h"

namespace toolkit {
class WindowContext;
}

namespace app {

struct PlexTrackerResumeState {
  bool inProgress = false;
};

// The server's HLS transcode of a playback URL: the same server and query,
// the universal transcoder's path and "protocol" = "hls". A retry of a
// playback that fails as it is switches to it once.
QUrl plexHlsFallbackOf(const QUrl& url);
// Notes the fall-back of the playback URL `url` in the window's globals; a
// URL that is HLS already counts as the fall-back in use.
void notePlexHlsFallback(toolkit::WindowContext& context, const QUrl& url);

// Completes when the resume has ended (at once when it is skipped); never fails.
toolkit::Future<toolkit::Done> ensurePlexTrackerForResume(toolkit::WindowContext& context,
                                                          const QString& expectedRatingKey);

}  // namespace app
