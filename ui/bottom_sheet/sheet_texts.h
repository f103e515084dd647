#pragma once
// The playback sheets' pure rules: offset and size texts, the archive
// window and the scrubber's fraction, the steps of held keys, where a card
// scrolls to, the Plex labels, the track counts and the cached segments of
// the proxy's report. Free functions; any thread.
#include <cstdint>
#include <optional>
#include <vector>

#include <QList>
#include <QString>
#include <QVariantList>

#include "records/xchannel.h"

namespace app {

struct LocalProxyCacheSnapshot;

namespace sheet {

// "-5m", "-1h 30m", "-1d 0h" for a time `secondsBehind` before now.
QString offsetText(int64_t secondsBehind);
// "512 B", "1.5 KB", ... "TB".
QString formatBytes(int64_t bytes);

// The archive window of a channel: start S (s since the epoch) and length W (s).
struct ArchiveWindow {
  int64_t startSecs = 0;
  int64_t lengthSecs = 0;
};
ArchiveWindow archiveWindow(int64_t nowSecs, int64_t days);
// 1 while live or while T is not set; else (T - S) / W clamped to 0..1.
double scrubFraction(const ArchiveWindow& window, bool inTimeshift, std::optional<int64_t> timeshiftTimeSecs);
// A fraction this close to live counts as live.
constexpr int64_t kLiveSnapSeconds = 30;
int64_t scrubTargetSecs(const ArchiveWindow& window, double fraction);

// Held-key steps by the repeat count: cards 1, 2, 3; scrubber 0.01, 0.02, 0.05.
int cardStep(int repeatCount);
double scrubberStep(int repeatCount);

// The scroll offset that centres card `index` (91 px pitch) on a screen
// `screenWidth` wide, clamped to 0..maxExtent.
double cardScrollOffset(int index, double screenWidth, double maxExtent);
constexpr int kCardPitch = 91;

// Plex labels.
bool isPlexChannel(const catalog::XChannel& channel);
QString trimServerName(const QString& name);
QString formatPlexProviderLabel(const QString& name);
std::optional<QString> lookupPlexProviderName(const QList<catalog::XChannelHistory>& history,
                                              const catalog::XChannel& channel, const QString& currentProvider);
QString resolvePlexSourceLabel(const QList<catalog::XChannelHistory>& history, const catalog::XChannel& channel,
                               const QString& currentProvider);

// The history strip's entries: newest first, without the newest when there
// are two or more, at most 50.
QList<catalog::XChannelHistory> shownHistory(const QList<catalog::XChannelHistory>& history);

// Track counts of the host's track list, by the dialogs' own rules.
int audioTrackCount(const QVariantList& tracksInfo);
int subtitleTrackCount(const QVariantList& tracksInfo);

// Cached byte ranges as fractions of the file.
struct CachedSegment {
  double start = 0;
  double end = 0;
};
std::vector<CachedSegment> cachedSegments(const LocalProxyCacheSnapshot& snapshot);
// The media id the core gives a catalogue movie or episode played on its
// "/movie/<provider id>/<id>" or "/series/..." route ("movie_<pid>_<id>").
std::optional<QString> catalogueMediaIdFromUrl(const QString& url);
bool segmentsEqual(const std::vector<CachedSegment>& a, const std::vector<CachedSegment>& b);

}  // namespace sheet
}  // namespace app
