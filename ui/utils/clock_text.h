#pragma once
// The program's one way of writing a time of day: the desktop locale's
// clock, 24-hour where the locale's short time form is, else 12-hour with
// AM or PM (never a 12-hour time without it, which reads as the wrong half
// of the day). Times are shown in local time. Any thread.
#include <optional>

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTime>

namespace app {

enum class ClockConvention { hours24, hours12 };

// The convention of `locale`'s short time form: 12-hour when it carries a
// day-period mark.
ClockConvention clockConventionOf(const QLocale& locale);
// The desktop's, read once, unless tests put another in its place.
ClockConvention desktopClockConvention();
void overrideClockConventionForTests(std::optional<ClockConvention> convention);

// "13:05" or "1:05 PM".
QString clockText(const QTime& time, ClockConvention convention = desktopClockConvention());
QString clockText(const QDateTime& time, ClockConvention convention = desktopClockConvention());
// "2026-12-17 13:05:09.250" or "2026-12-17 1:05:09.250 PM": a local date
// and time to the millisecond.
QString clockStampToTheMillisecond(const QDateTime& time, ClockConvention convention = desktopClockConvention());
// "13:05 - 14:00" or "1:05 PM - 2:00 PM".
QString clockSpan(const QDateTime& start, const QDateTime& end,
                  ClockConvention convention = desktopClockConvention());

}  // namespace app
