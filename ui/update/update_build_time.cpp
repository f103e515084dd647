/*
 * Turns the text of a build time into a UTC instant and builds the addresses the update check
 * reads from. parseCustomDateTimeString trims its input and tries the private parsers in turn; the
 * first to succeed wins, and text that none of them reads gives nullopt. Addresses start in
 * updateSiteFrom, which strips trailing slashes so that the URL builders can append their paths by
 * plain concatenation. The builders do not check the base themselves, so pass one from a
 * configured UpdateSite.
 */
#include "update/update_build_time.h"

#include <QHostAddress>
#include <QLocale>
#include <QRegularExpression>
#include <QTimeZone>
#include <QUrl>

namespace app {

namespace {

// The date command's form with its weekday dropped: the weekday says nothing
// the date does not, and a wrong one must not make a good date unreadable.
std::optional<QDateTime> fromDateCommand(const QString& text) {
  // The weekday is matched but not captured, so "Sun Jan 18 14:42:20 UTC 2026" is rejoined below
  // as "Jan 18 14:42:20 2026", with single blanks whatever the spacing was.
  static const QRegularExpression form(
      QStringLiteral("^[A-Za-z]{3}\\s+([A-Za-z]{3})\\s+(\\d{1,2})\\s+(\\d{1,2}:\\d{2}:\\d{2})\\s+UTC\\s+(\\d{4})$"));
  const QRegularExpressionMatch m = form.match(text);
  if (!m.hasMatch()) return std::nullopt;
  const QString joined = m.captured(1) + ' ' + m.captured(2) + ' ' + m.captured(3) + ' ' + m.captured(4);
  // Month names are English whatever the user's locale, so the system locale must not be used
  // here.
  const QLocale english(QLocale::English, QLocale::UnitedStates);
  for (const QString& format : {QStringLiteral("MMM d H:mm:ss yyyy"), QStringLiteral("MMM dd H:mm:ss yyyy")}) {
    QDateTime parsed = english.toDateTime(joined, format);
    if (!parsed.isValid()) continue;
    // Relabels the parsed clock time as UTC without shifting it; toUTC() would move it by the
    // local offset.
    parsed.setTimeZone(QTimeZone::utc());
    return parsed;
  }
  return std::nullopt;
}

std::optional<QDateTime> fromIso(const QString& text) {
  QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
  if (!parsed.isValid()) {
    const QDate date = QDate::fromString(text, Qt::ISODate);
    if (!date.isValid()) return std::nullopt;
    // A date alone means local midnight: two hours ahead of UTC, 2026-01-18 becomes 22:00 UTC on
    // the 17th.
    parsed = date.startOfDay();
  }
  return parsed.toUTC();
}

std::optional<QDateTime> fromEpochDigits(const QString& text) {
  static const QRegularExpression digits(QStringLiteral("^\\d+$"));
  if (!digits.match(text).hasMatch()) return std::nullopt;
  const qint64 value = text.toLongLong();
  // The length picks the unit: 1768747340 has 10 digits and is 2026-01-18 14:42:20 UTC, and
  // 1768747340000 is the same instant. Both lengths fit a qint64, so the conversion above needs no
  // overflow check.
  if (text.size() == 10) return QDateTime::fromSecsSinceEpoch(value, QTimeZone::utc());
  if (text.size() == 13) return QDateTime::fromMSecsSinceEpoch(value, QTimeZone::utc());
  return std::nullopt;
}

}  // namespace

std::optional<QDateTime> parseCustomDateTimeString(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  if (auto parsed = fromDateCommand(trimmed)) return parsed;
  // All digits is an epoch count, never a compact ISO date.
  if (auto parsed = fromEpochDigits(trimmed)) return parsed;
  // fromEpochDigits gives nullopt for non-digits and for digit runs of another length alike. This
  // second test stops the latter, such as 20260118, before fromIso could read them as a date.
  static const QRegularExpression digits(QStringLiteral("^\\d+$"));
  if (digits.match(trimmed).hasMatch()) return std::nullopt;
  return fromIso(trimmed);
}

QString updateChannelSuffix(const QString& channel) {
  return channel == QLatin1String("beta") ? QStringLiteral("_beta") : QString();
}

bool isAllowedUpdateAddress(const QUrl& url) {
  if (!url.isValid() || url.host().isEmpty()) return false;
  if (url.scheme() == QLatin1String("https")) return true;
  if (url.scheme() != QLatin1String("http")) return false;
  // QHostAddress parses literal addresses and looks up no names, so a host name other than
  // localhost yields a null address, which is not loopback.
  return url.host() == QLatin1String("localhost") || QHostAddress(url.host()).isLoopback();
}

// Three outcomes: both fields empty for blank text, only `error` set for a refused address, only
// `base` set for an accepted one.
UpdateSite updateSiteFrom(const QString& text) {
  UpdateSite site;
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return site;
  const QUrl url(trimmed, QUrl::StrictMode);
  if (!isAllowedUpdateAddress(url) || url.hasQuery() || url.hasFragment() || !url.userInfo().isEmpty()) {
    site.error = QStringLiteral("The update site must be an https address: ") + trimmed;
    return site;
  }
  QString base = url.toString(QUrl::FullyEncoded);
  while (base.endsWith('/')) base.chop(1);
  site.base = base;
  return site;
}

UpdateSite updateSiteFromEnvironment() {
  return updateSiteFrom(QString::fromLocal8Bit(qgetenv("ORVEL_UPDATE_SITE")));
}

// The changing nowMs makes each check a new address to caches, so they do not answer with an older
// file.
QString buildTimeFileUrl(const QString& base, const QString& channel, int64_t nowMs) {
  return base + QStringLiteral("/tv_apk_build_time") + updateChannelSuffix(channel) +
         QStringLiteral(".txt?cache_bust=") + QString::number(nowMs);
}

namespace {

QString installerPath(const QString& base, const QString& channel) {
  return base + QStringLiteral("/tv") + updateChannelSuffix(channel) + QStringLiteral(".exe");
}

QString timeQuery(const QDateTime& localTime) {
  // Blank and colons must be escaped to stand in a query: "2026-01-18 14:42:20.000" becomes
  // "2026-01-18%2014%3A42%3A20.000".
  const QString text = localTime.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
  return QStringLiteral("?time=") + QString::fromLatin1(QUrl::toPercentEncoding(text));
}

}  // namespace

QString installerUrl(const QString& base, const QString& channel, const QDateTime& localTime) {
  return installerPath(base, channel) + timeQuery(localTime);
}

QString installerDigestUrl(const QString& base, const QString& channel, const QDateTime& localTime) {
  // The suffix goes between path and query, as in "/tv_beta.exe.sha256?time=...", which is why
  // installerPath leaves the query off.
  return installerPath(base, channel) + QStringLiteral(".sha256") + timeQuery(localTime);
}

QString updateTimeText(const QDateTime& instant) {
  return instant.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

}  // namespace app
