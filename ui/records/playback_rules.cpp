/*
 * Computes the URLs, parsed names, retry decisions and texts that playback needs, each from its
 * arguments alone. The URL builders share two helpers, one that strips trailing slashes from the
 * server URL and one that percent-encodes credentials. Removing credentials from a URL and putting
 * them back are a pair tied together by one placeholder text. The name functions all look for a
 * season and episode mark, but differ in whether case matters and in what they return without one.
 */
#include "records/playback_rules.h"

#include <algorithm>

#include <QRegularExpression>
#include <QTimeZone>
#include <QUrl>

namespace app::playback_rules {

namespace {

QString encoded(const QString& text) { return QString::fromUtf8(QUrl::toPercentEncoding(text)); }

QString trimmedSlash(QString url) {
  while (url.endsWith('/')) url.chop(1);
  return url;
}

}  // namespace

QString buildLiveStreamUrl(const catalog::ProviderDetails& details, const catalog::XChannel& channel) {
  if (!channel.link.isEmpty()) return channel.link;
  // Encoding keeps each credential one path segment: the password "p/w" becomes "p%2Fw" instead of
  // adding a segment.
  return trimmedSlash(details.url) + QStringLiteral("/live/") + encoded(details.username) + '/' + encoded(details.password) + '/' +
         QString::number(channel.streamId) + (details.isM3u8 ? QStringLiteral(".m3u8") : QStringLiteral(".ts"));
}

bool isProviderUpstream(const QString& url, const catalog::ProviderDetails& details) {
  QString base = details.url;
  while (base.endsWith('/')) base.chop(1);
  // The slash after the base ends the port: without it a server on port 9 would also claim URLs on
  // port 90.
  if (!base.isEmpty() && url.startsWith(base + '/')) return true;
  if (details.m3uUrl.isEmpty()) return false;
  const QUrl playlist(details.m3uUrl), candidate(url);
  return playlist.isValid() && candidate.isValid() && !playlist.host().isEmpty() &&
         playlist.scheme() == candidate.scheme() && playlist.host() == candidate.host() &&
         playlist.port(playlist.scheme() == QLatin1String("https") ? 443 : 80) ==
             candidate.port(candidate.scheme() == QLatin1String("https") ? 443 : 80);
}

namespace {
// Saved URLs contain this exact text and `withPanelCredentials` searches for it, so changing it
// would leave URLs saved earlier without their credentials.
const QString kCredentialPlaceholders = QStringLiteral("/{username}/{password}/");
}  // namespace

QString withoutPanelCredentials(const QString& url, const catalog::ProviderDetails& details) {
  if (details.username.isEmpty() || details.password.isEmpty()) return url;
  const QString base = trimmedSlash(details.url);
  if (base.isEmpty() || !url.startsWith(base + '/')) return url;
  // Only the part behind the server URL is rewritten. It keeps its leading slash, which the forms
  // below need in order to match.
  QString rest = url.mid(base.size());
  const QString forms[] = {'/' + encoded(details.username) + '/' + encoded(details.password) + '/',
                           '/' + details.username + '/' + details.password + '/'};
  for (const QString& form : forms) rest.replace(form, kCredentialPlaceholders);
  return base + rest;
}

QString withPanelCredentials(const QString& url, const catalog::ProviderDetails& details) {
  if (!url.contains(kCredentialPlaceholders)) return url;
  QString out = url;
  return out.replace(kCredentialPlaceholders,
                     '/' + encoded(details.username) + '/' + encoded(details.password) + '/');
}

bool isLocalFileUrl(const QString& url) {
  const QUrl parsed(url, QUrl::StrictMode);
  if (!parsed.isValid()) return false;
  const QString scheme = parsed.scheme();
  if (scheme == QLatin1String("file")) return true;
  if (!scheme.isEmpty()) return false;
  return url.startsWith('/');
}

std::optional<int> extractYearFromTitle(const QString& title, int currentYear) {
  // The year needs a bracket, space or dash in front and only closing brackets or spaces behind
  // it, so "Film 1999 Remastered" has none.
  static const QRegularExpression pattern(QStringLiteral("[\\(\\[\\s-]+(19\\d{2}|20\\d{2})[\\)\\]\\s]*$"));
  const auto match = pattern.match(title);
  if (!match.hasMatch()) return std::nullopt;
  const int year = match.captured(1).toInt();
  // The pattern also accepts 1900, which this lower bound turns away.
  if (year > 1900 && year <= currentYear) return year;
  return std::nullopt;
}

std::optional<std::pair<int, int>> seasonEpisodeOf(const QString& name) {
  static const QRegularExpression pattern(QStringLiteral("S(\\d+)E(\\d+)"),
                                          QRegularExpression::CaseInsensitiveOption);
  const auto match = pattern.match(name);
  if (!match.hasMatch()) return std::nullopt;
  bool okS = false, okE = false;
  const int season = match.captured(1).toInt(&okS);
  const int episode = match.captured(2).toInt(&okE);
  // A number too large for an int voids the pair, whereas `parseEpisodeName` drops only that
  // number and keeps the other.
  if (!okS || !okE) return std::nullopt;
  return std::make_pair(season, episode);
}

EpisodeName parseEpisodeName(const QString& streamName) {
  static const QRegularExpression splitter(QStringLiteral("\\s*S(\\d+)E(\\d+)\\s*[-:]?\\s*"),
                                           QRegularExpression::CaseInsensitiveOption);
  EpisodeName result;
  const auto match = splitter.match(streamName);
  if (!match.hasMatch()) {
    result.seriesName = streamName;
    return result;
  }
  const QString first = streamName.left(match.capturedStart()).trimmed();
  // With nothing in front of the mark the name is built from the whole text, so an episode that
  // starts with its mark still gets a non-empty series name.
  result.seriesName =
      first.isEmpty() ? QStringLiteral("Unknown Series (from stream.name: ") + streamName + QStringLiteral(")") : first;
  bool ok = false;
  if (const int s = match.captured(1).toInt(&ok); ok) result.season = s;
  if (const int e = match.captured(2).toInt(&ok); ok) result.episode = e;
  return result;
}

std::optional<QString> seriesNameBeforeEpisode(const QString& name) {
  // The lazy group stops at the first point where an optional separator and the mark can follow,
  // so "Show - S01E02" gives "Show" without the dash. Lower-case marks do not match here.
  static const QRegularExpression pattern(QStringLiteral("^(.*?)\\s*[-:]?\\s*S\\d+E\\d+"));
  const auto match = pattern.match(name);
  if (!match.hasMatch()) return std::nullopt;
  return match.captured(1).trimmed();
}

bool hasEpisodePattern(const QString& name) {
  static const QRegularExpression pattern(QStringLiteral("S\\d+E\\d+"));
  return pattern.match(name).hasMatch();
}

QString stableNameHash(const QString& text) {
  // FNV-1a over UTF-8, kept within 31 bits so it reads as a plain id.
  uint32_t hash = 2166136261u;
  for (const char byte : text.toUtf8()) {
    // The cast keeps bytes above 127 from being sign-extended where char is signed, which would
    // change the upper bits and make the id depend on the platform.
    hash ^= static_cast<uint8_t>(byte);
    hash *= 16777619u;
  }
  return QString::number(hash & 0x7fffffffu);
}

bool isWatched(int64_t positionMs, int64_t durationMs, bool episode) {
  // A known duration decides alone: of 150 minutes, the position must be past 145.5, and the fixed
  // thresholds below are not consulted.
  if (durationMs >= 1) return static_cast<double>(positionMs) / static_cast<double>(durationMs) > 0.97;
  const int64_t threshold = (episode ? 27 : 108) * 60 * 1000;
  return positionMs >= threshold;
}

RetryDecision decideRetry(const QList<int64_t>& history, int64_t nowMs) {
  RetryDecision decision;
  // A retry exactly 45 s old still counts. Older entries are skipped, not removed, so trimming the
  // list is up to the caller.
  decision.count = static_cast<int>(
      std::count_if(history.begin(), history.end(), [nowMs](int64_t at) { return nowMs - at <= kRetryWindowMs; }));
  if (decision.count >= kRetryLimit) {
    decision.giveUp = true;
    return decision;
  }
  // Counts 1, 2, 3 and 4 shift by 0, 1, 2 and 3, giving 250, 500, 1000 and 2000 ms; later ones
  // stay at 2000. The lower clamp keeps a count of 0 from shifting by -1.
  const int shift = std::clamp(decision.count - 1, 0, 3);
  decision.delayMs = std::min<int64_t>(250LL << shift, 2000);
  return decision;
}

QString timeshiftUrl(const catalog::ProviderDetails& details, const catalog::XChannel& channel,
                     const QDateTime& target, int durationMinutes) {
  const QDateTime utc = target.toUTC();
  const QString start = utc.toString(QStringLiteral("yyyy-MM-dd:HH-mm"));
  return trimmedSlash(details.url) + QStringLiteral("/timeshift/") + encoded(details.username) + '/' +
         encoded(details.password) + '/' + QString::number(durationMinutes) + '/' + start + '/' +
         QString::number(channel.streamId) + '.' + (details.isM3u8 ? QStringLiteral("m3u8") : QStringLiteral("ts"));
}

int timeshiftDurationMinutes(std::optional<std::pair<int64_t, int64_t>> programme) {
  // A programme that ends at or before its start is treated like a missing one.
  if (!programme || programme->second <= programme->first) return 61;
  const int64_t seconds = programme->second - programme->first;
  // Adding 59 before the division rounds up: 2650 s gives 2709 / 60 = 45 minutes, and an exact
  // 2700 s also stays 45.
  return static_cast<int>((seconds + 59) / 60);
}

QString timeshiftPositionText(int64_t behind) {
  // Negative values, a position ahead of live, land here too.
  if (behind < 30) return QStringLiteral("LIVE");
  if (behind < 60) return QStringLiteral("-%1s").arg(behind);
  if (behind < 3600) {
    const int64_t m = behind / 60, s = behind % 60;
    return s == 0 ? QStringLiteral("-%1m").arg(m) : QStringLiteral("-%1m %2s").arg(m).arg(s);
  }
  if (behind < 86400) return QStringLiteral("-%1h %2m").arg(behind / 3600).arg((behind % 3600) / 60);
  // Only the two largest units are shown: 93600 s is one day with 7200 s left, hence "-1d 2h", and
  // further minutes would be dropped.
  return QStringLiteral("-%1d %2h").arg(behind / 86400).arg((behind % 86400) / 3600);
}

QDateTime roundToMinuteBoundary(const QDateTime& time) {
  QDateTime aligned = time;
  const QTime t = time.time();
  aligned.setTime(QTime(t.hour(), t.minute(), 0, 0));
  return aligned;
}

QString withProxyPort(const QString& url, int port) {
  QUrl parsed(url);
  if (!parsed.isValid() || parsed.host() != QLatin1String("127.0.0.1") || port <= 0) return url;
  // The proxy's routes are "/<kind>/<provider id>/<stream id>"; a panel on
  // this machine has its credentials in between and keeps its own port.
  const QStringList parts = parsed.path().split('/', Qt::SkipEmptyParts);
  // Three parts mark the proxy's route; "/movie/user/pass/7.mp4" has four and stays as it is. Live
  // URLs are excluded by their first part.
  if (parts.size() != 3 || (parts[0] != QLatin1String("movie") && parts[0] != QLatin1String("series"))) return url;
  if (!std::all_of(parts[1].begin(), parts[1].end(), [](QChar c) { return c.isDigit(); })) return url;
  parsed.setPort(port);
  return parsed.toString();
}

}  // namespace app::playback_rules
