#pragma once
// The pure rules behind the launch functions, the position sampler, the
// timeshift clock and the retry policy: URL forms, name parsing, watched
// decisions, retry delays and position texts. No state, no clock of their
// own (callers pass "now"); any thread.
#include <cstdint>
#include <optional>

#include <QDateTime>
#include <QList>
#include <QString>

#include "records/provider_details.h"
#include "records/xchannel.h"

namespace app::playback_rules {

// The channel's own link, else the provider's Xtream live URL with the
// credentials URI-component-encoded, ending ".m3u8" or ".ts".
QString buildLiveStreamUrl(const catalog::ProviderDetails& details, const catalog::XChannel& channel);

// A URL on the provider's own server with its "/<user>/<password>/" path
// segments (raw or encoded) replaced by "/{username}/{password}/", so a
// saved playback state holds no panel credentials. Any other URL, and any
// URL when the provider has no credentials, stays as it is.
QString withoutPanelCredentials(const QString& url, const catalog::ProviderDetails& details);
// The reverse, with the credentials encoded; a URL saved before the
// placeholders existed comes back unchanged.
QString withPanelCredentials(const QString& url, const catalog::ProviderDetails& details);

// True for "file:" URIs and for plain absolute paths.
bool isLocalFileUrl(const QString& url);

// A URL served by the provider itself: under a panel's server URL, or on the
// origin (scheme, host and port) of a playlist's own URL. Such a URL goes
// through the local proxy even when the provider lives on this machine.
bool isProviderUpstream(const QString& url, const catalog::ProviderDetails& details);

// A year in 1901..currentYear at the end of a title ("Film (1999)").
std::optional<int> extractYearFromTitle(const QString& title, int currentYear);

// "Show S02E05 - Title" as series name, season and episode (none when the
// pattern or a number is missing).
struct EpisodeName {
  QString seriesName;
  std::optional<int> season;
  std::optional<int> episode;
};
EpisodeName parseEpisodeName(const QString& streamName);
// Season and episode of the first "SxxEyy" in a name.
std::optional<std::pair<int, int>> seasonEpisodeOf(const QString& name);
// The series name in front of "SxxEyy" ("^(.*?)\s*[-:]?\s*S\d+E\d+"), none without it.
std::optional<QString> seriesNameBeforeEpisode(const QString& name);
// Whether the name carries an "S<n>E<n>" episode mark (case-sensitive).
bool hasEpisodePattern(const QString& name);
// A stable decimal hash of a text, the series id made from a name.
QString stableNameHash(const QString& text);

// Watched: above 97 % of a known duration; with an unknown duration (below
// 1 ms) a position from 27 minutes (episodes) or 108 minutes (movies).
bool isWatched(int64_t positionMs, int64_t durationMs, bool episode);

// The retry policy. `history` holds the retry times (ms), oldest first, the
// new one included. Gives up when 7 or more of them fall within the last
// 45 s; else the delay is 250 ms doubling per retry, at most 2000 ms.
struct RetryDecision {
  bool giveUp = false;
  int64_t delayMs = 0;
  int count = 0;  // retries within the window, the shown retry number
};
RetryDecision decideRetry(const QList<int64_t>& history, int64_t nowMs);
constexpr int kRetryLimit = 7;
constexpr int64_t kRetryWindowMs = 45000;

// The provider's timeshift URL for a programme of `durationMinutes` at the
// local time `target` (sent in UTC, seconds dropped).
QString timeshiftUrl(const catalog::ProviderDetails& details, const catalog::XChannel& channel,
                     const QDateTime& target, int durationMinutes);
// A programme's length in minutes, counted up to the next whole minute; 61
// without one.
int timeshiftDurationMinutes(std::optional<std::pair<int64_t, int64_t>> programmeStartEndSeconds);
// "LIVE" below 30 s behind live, else "-30s", "-2m", "-2m 5s", "-1h 1m", "-1d 2h".
QString timeshiftPositionText(int64_t secondsBehind);
// The same local time with seconds and milliseconds dropped.
QDateTime roundToMinuteBoundary(const QDateTime& time);

// The URL with its port replaced when it is a "/movie/" or "/series/" URL
// of the loopback proxy; other URLs unchanged.
QString withProxyPort(const QString& url, int port);

}  // namespace app::playback_rules
