#pragma once
// Why a live stream did not start, as the address the player was given
// answers when asked once more: the provider has no such stream (404, 403,
// 410), the server refused the connection (refused, or the local server's
// 502 for an upstream that refused), or nothing answered in time (the local
// server's 504 for a silent upstream, or no answer to the probe itself).
// The player's own error says none of this. A retry can only help the last
// two. The probe runs off the GUI thread and completes on it.
#include <QString>

#include "future/future.h"

namespace app {

struct StreamFailure {
  enum class Kind { unavailable, refused, silent, unknown };
  Kind kind = Kind::unknown;
  int httpCode = 0;  // the answer's status, 0 without one

  // "Channel not available (404)", "The server refused the connection",
  // "No answer from the server"; empty for an unknown failure.
  QString text() const;
  bool retryCanHelp() const { return kind != Kind::unavailable; }
};

// The failure an answer means: its HTTP status (0 without an answer) and,
// without one, whether the connection was refused or timed out.
StreamFailure classifyStreamAnswer(int httpStatus, bool refused, bool timedOut);

// Asks `url` (http only) for its first bytes, waiting at most `timeoutMs`.
toolkit::Future<StreamFailure> probeStreamFailure(const QString& url, int timeoutMs);

}  // namespace app
