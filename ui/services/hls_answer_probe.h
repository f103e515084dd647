#pragma once
// Whether a movie's address answers with an HLS playlist although nothing in
// the address says so (a panel that sends a playlist for "<id>.mp4", a
// server that names it "playlist.php"). Such a movie must go through the
// proxy's HLS context: served as a plain file, its relative segment
// addresses would come back to the proxy as the same file again.
//
// The probe asks for the first kilobyte only and stops reading once the
// first line is in; it runs on the binding's worker pool, so the GUI thread
// never waits for the provider, and it completes on the GUI thread.
#include <optional>

#include <QByteArray>
#include <QString>

#include "future/future.h"
#include "services/local_proxy_media.h"

namespace app {

// An HLS Content-Type (before any parameters, in any case), or a first
// line, after an optional UTF-8 byte order mark and white space, of "#EXTM3U".
bool answerIsHlsPlaylist(const QString& contentType, const QByteArray& firstBytes);

// True when the answer is an HLS playlist; false for anything else,
// including an address that cannot be reached within a few seconds.
toolkit::Future<bool> probeHlsAnswer(const QString& url, const std::optional<MediaHeaders>& headers);

}  // namespace app
