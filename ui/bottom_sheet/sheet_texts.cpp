/*
 * Turns plain values into what the sheets show: times and byte counts into texts, archive times
 * into scrubber fractions and back, the channel history into labels and strip entries, and a proxy
 * report into bar segments. The functions keep no state and take the current time as an argument,
 * so equal input gives equal output. The archive window is computed first and then passed to both
 * scrubber conversions, which must get the same window to agree with each other.
 */
#include "bottom_sheet/sheet_texts.h"

#include <algorithm>
#include <cmath>

#include <QUrl>

#include "services/local_proxy_cache_snapshot.h"
#include "services/track_selection.h"
#include "utils/bidi_isolate.h"

namespace app::sheet {

// Each unit is cut down, never rounded up: 5400 s is 90 m, so 1 h and 90 - 60 = 30 m give "-1h
// 30m". From 24 h on the minutes are dropped. A time ahead of now shows as "-0m".
QString offsetText(int64_t secondsBehind) {
  const int64_t m = std::max<int64_t>(0, secondsBehind) / 60;
  if (m <= 59) return QStringLiteral("-%1m").arg(m);
  const int64_t h = m / 60;
  if (h <= 23) return QStringLiteral("-%1h %2m").arg(h).arg(m - 60 * h);
  const int64_t d = h / 24;
  return QStringLiteral("-%1d %2h").arg(d).arg(h - 24 * d);
}

QString formatBytes(int64_t bytes) {
  static const char* const kUnits[] = {"B", "KB", "MB", "GB", "TB"};
  double value = double(bytes);
  int unit = 0;
  // Stops at TB, the last entry of the table, so larger sizes show as a growing TB number. 1536 is
  // divided once and gives "1.5 KB".
  while (value >= 1024 && unit < 4) {
    value /= 1024;
    ++unit;
  }
  if (unit == 0) return QString::number(bytes) + " B";
  return QString::number(value, 'f', 1) + " " + kUnits[unit];
}

ArchiveWindow archiveWindow(int64_t nowSecs, int64_t days) {
  const int64_t length = days * 86400;
  return {nowSecs - length, length};
}

double scrubFraction(const ArchiveWindow& window, bool inTimeshift, std::optional<int64_t> timeshiftTimeSecs) {
  // The length check also keeps a channel with no archive days from dividing by zero.
  if (!inTimeshift || !timeshiftTimeSecs || window.lengthSecs <= 0) return 1.0;
  return std::clamp(double(*timeshiftTimeSecs - window.startSecs) / double(window.lengthSecs), 0.0, 1.0);
}

int64_t scrubTargetSecs(const ArchiveWindow& window, double fraction) {
  // Rounding to the nearest second absorbs floating-point error in the product. The fraction is
  // not clamped, so callers must pass 0..1 to stay inside the window.
  return window.startSecs + std::llround(double(window.lengthSecs) * fraction);
}

int cardStep(int repeatCount) { return repeatCount <= 15 ? 1 : repeatCount <= 30 ? 2 : 3; }
double scrubberStep(int repeatCount) { return repeatCount <= 15 ? 0.01 : repeatCount <= 30 ? 0.02 : 0.05; }

double cardScrollOffset(int index, double screenWidth, double maxExtent) {
  // For card 20 on a 1920 px screen: 20 * 91 - 960 + 45.5 = 905.5.
  const double target = index * double(kCardPitch) - screenWidth / 2 + kCardPitch / 2.0;
  // std::clamp needs its upper bound to be no less than the lower, hence the inner max for a
  // negative extent.
  return std::clamp(target, 0.0, std::max(0.0, maxExtent));
}

bool isPlexChannel(const catalog::XChannel& channel) { return channel.categoryId.startsWith("plex_live"); }

QString trimServerName(const QString& name) {
  if (name.size() <= 22) return name;
  return name.left(22) + QChar(0x2026);
}

QString formatPlexProviderLabel(const QString& name) {
  const QString t = trimServerName(name).trimmed();
  if (t.toLower().startsWith("plex")) return t;
  return QStringLiteral("Plex ") + QChar(0x2022) + " " + isolatedText(t);
}

std::optional<QString> lookupPlexProviderName(const QList<catalog::XChannelHistory>& history,
                                              const catalog::XChannel& channel, const QString& currentProvider) {
  // Only the newest Plex entry of this channel counts: if it has no provider name the walk stops
  // and the current provider is used, even when an older entry has a name.
  for (auto it = history.crbegin(); it != history.crend(); ++it) {
    if (it->channel.streamId != channel.streamId || !isPlexChannel(it->channel)) continue;
    if (!it->providerName.isEmpty()) return it->providerName;
    break;
  }
  if (!currentProvider.isEmpty()) return currentProvider;
  return std::nullopt;
}

QString resolvePlexSourceLabel(const QList<catalog::XChannelHistory>& history, const catalog::XChannel& channel,
                               const QString& currentProvider) {
  // Unlike the lookup above, nameless entries are skipped, so an older named Plex entry still wins
  // over the current provider.
  for (auto it = history.crbegin(); it != history.crend(); ++it) {
    if (it->channel.streamId != channel.streamId || it->providerName.isEmpty()) continue;
    if (isPlexChannel(it->channel)) return formatPlexProviderLabel(it->providerName);
  }
  if (!currentProvider.isEmpty()) return formatPlexProviderLabel(currentProvider);
  return QStringLiteral("Plex");
}

QList<catalog::XChannelHistory> shownHistory(const QList<catalog::XChannelHistory>& history) {
  QList<catalog::XChannelHistory> shown(history.crbegin(), history.crend());
  // The newest entry is normally the channel now playing; a lone entry is kept so the strip is not
  // empty.
  if (shown.size() >= 2) shown.removeFirst();
  if (shown.size() > 50) shown.resize(50);
  return shown;
}

// The badges count the rows the track dialogs will list.
int audioTrackCount(const QVariantList& tracksInfo) {
  // The player's "Disable" entry (a negative id) is no track.
  const QVariantList tracks = audioDialogTracks(tracksInfo);
  // An entry without an id reads as 0 and is counted.
  return int(std::count_if(tracks.begin(), tracks.end(),
                           [](const QVariant& track) { return track.toMap().value("id").toInt() >= 0; }));
}
int subtitleTrackCount(const QVariantList& tracksInfo) { return int(subtitleDialogTracks(tracksInfo).size()); }

std::vector<CachedSegment> cachedSegments(const LocalProxyCacheSnapshot& snapshot) {
  std::vector<CachedSegment> out;
  if (!snapshot.totalBytes || *snapshot.totalBytes < 1) return out;
  const double total = double(*snapshot.totalBytes);
  for (const LocalProxyCachedSpan& span : snapshot.spans) {
    // The core's spans end exclusively.
    const double start = std::clamp(double(span.start) / total, 0.0, 1.0);
    const double end = std::clamp(double(span.end) / total, 0.0, 1.0);
    // Drops empty and reversed spans, and those wholly past the end, which clamp to 1..1.
    if (end > start) out.push_back({start, end});
  }
  return out;
}

namespace {
// The leading decimal digits of `text`, as the core reads its ids.
std::optional<qint64> leadingInteger(const QString& text) {
  // Eighteen digits always fit in a qint64. "77.mkv" stops at the dot and gives 77.
  int digits = 0;
  while (digits < text.size() && text[digits].isDigit() && digits < 18) ++digits;
  if (digits == 0) return std::nullopt;
  return text.left(digits).toLongLong();
}
}  // namespace

std::optional<QString> catalogueMediaIdFromUrl(const QString& url) {
  const QUrl parsed(url);
  // Skipping empty parts removes the one before the leading slash, so the route name is at index
  // 0. Parts after the third are ignored.
  const QStringList names = parsed.path().split('/', Qt::SkipEmptyParts);
  if (names.size() < 3 || (names[0] != "movie" && names[0] != "series")) return std::nullopt;
  const auto provider = leadingInteger(names[1]);
  const auto stream = leadingInteger(names[2]);
  if (!provider || !stream) return std::nullopt;
  return QStringLiteral("%1_%2_%3").arg(names[0]).arg(*provider).arg(*stream);
}

// Compares by position, so the same segments in another order count as different; the tolerance
// applies to each edge on its own.
bool segmentsEqual(const std::vector<CachedSegment>& a, const std::vector<CachedSegment>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::abs(a[i].start - b[i].start) > 0.0005 || std::abs(a[i].end - b[i].end) > 0.0005) return false;
  }
  return true;
}

}  // namespace app::sheet
