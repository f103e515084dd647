/*
 * Chooses between the 12-hour and the 24-hour clock and writes times in that form. The convention
 * comes from a test override if one is set, otherwise from the system locale. The text functions
 * take it as a parameter and turn date-times into local time before formatting.
 */
#include "utils/clock_text.h"

#include <atomic>

namespace app {

namespace {
// -1: none; else the ClockConvention's value.
std::atomic<int> g_override{-1};
}  // namespace

// Qt writes the day-period mark of a format as "AP" or "ap", so "h:mm AP" gives hours12, and
// "HH:mm", which has no letter a, gives hours24.
ClockConvention clockConventionOf(const QLocale& locale) {
  const QString form = locale.timeFormat(QLocale::ShortFormat);
  return form.contains(QLatin1Char('a'), Qt::CaseInsensitive) ? ClockConvention::hours12 : ClockConvention::hours24;
}

ClockConvention desktopClockConvention() {
  const int forced = g_override.load();
  // The override is tested before the cached value, so it also works after the desktop's
  // convention has been read.
  if (forced >= 0) return static_cast<ClockConvention>(forced);
  static const ClockConvention desktop = clockConventionOf(QLocale::system());
  return desktop;
}

void overrideClockConventionForTests(std::optional<ClockConvention> convention) {
  g_override.store(convention ? static_cast<int>(*convention) : -1);
}

QString clockText(const QTime& time, ClockConvention convention) {
  // The C locale: the digits and "AM"/"PM" read the same on every desktop.
  return QLocale::c().toString(time, convention == ClockConvention::hours12 ? QStringLiteral("h:mm AP")
                                                                            : QStringLiteral("HH:mm"));
}

QString clockText(const QDateTime& time, ClockConvention convention) {
  return clockText(time.toLocalTime().time(), convention);
}

QString clockStampToTheMillisecond(const QDateTime& time, ClockConvention convention) {
  return QLocale::c().toString(time.toLocalTime(), convention == ClockConvention::hours12
                                                       ? QStringLiteral("yyyy-MM-dd h:mm:ss.zzz AP")
                                                       : QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

QString clockSpan(const QDateTime& start, const QDateTime& end, ClockConvention convention) {
  return clockText(start, convention) + QStringLiteral(" - ") + clockText(end, convention);
}

}  // namespace app
