// The program's one clock: the locale's convention and both forms, with the
// half hours and the small hours where a 12-hour time without its day
// period read as the wrong half of the day.
#include "utils/clock_text.h"

#include <gtest/gtest.h>

namespace app {
namespace {

// The checks before the override pass their convention explicitly, so their results do not depend
// on the locale of the machine that runs them.
TEST(ClockText, TheLocalesConventionAndBothForms) {
  const struct {
    QLocale locale;
    ClockConvention convention;
  } locales[] = {
      {QLocale(QLocale::English, QLocale::UnitedStates), ClockConvention::hours12},
      {QLocale(QLocale::English, QLocale::UnitedKingdom), ClockConvention::hours24},
      {QLocale(QLocale::German, QLocale::Germany), ClockConvention::hours24},
      {QLocale::c(), ClockConvention::hours24},
  };
  // The locale's name goes into the failure text, since the source line is the same for each row.
  for (const auto& l : locales) EXPECT_EQ(clockConventionOf(l.locale), l.convention) << l.locale.name().toStdString();

  // Midnight and noon are the edges: the 12-hour clock has no hour 0, so 00:05 must read 12:05 AM
  // and 12:00 must read 12:00 PM.
  const struct {
    QTime time;
    const char* h24;
    const char* h12;
  } times[] = {{QTime(13, 15), "13:15", "1:15 PM"},
               {QTime(0, 5), "00:05", "12:05 AM"},
               {QTime(12, 0), "12:00", "12:00 PM"},
               {QTime(22, 0), "22:00", "10:00 PM"},
               {QTime(4, 30), "04:30", "4:30 AM"}};
  for (const auto& t : times) {
    EXPECT_EQ(clockText(t.time, ClockConvention::hours24), t.h24);
    EXPECT_EQ(clockText(t.time, ClockConvention::hours12), t.h12);
  }
  // Six hours after 22:00 is 04:00 on the next day; the span shows times only, so the change of
  // date does not appear.
  const QDateTime start(QDate(2026, 12, 15), QTime(22, 0));
  EXPECT_EQ(clockSpan(start, start.addSecs(6 * 3600), ClockConvention::hours24), "22:00 - 04:00");
  EXPECT_EQ(clockSpan(start, start.addSecs(6 * 3600), ClockConvention::hours12), "10:00 PM - 4:00 AM");

  const QDateTime stamp(QDate(2026, 12, 17), QTime(20, 45, 12, 345));
  EXPECT_EQ(clockStampToTheMillisecond(stamp, ClockConvention::hours24), "2026-12-17 20:45:12.345");
  EXPECT_EQ(clockStampToTheMillisecond(stamp, ClockConvention::hours12), "2026-12-17 8:45:12.345 PM");

  // The default argument is evaluated at each call, so a new override shows in the next call that
  // leaves the convention out.
  overrideClockConventionForTests(ClockConvention::hours12);
  EXPECT_EQ(clockText(QTime(13, 15)), "1:15 PM") << "the default follows the one convention in force";
  overrideClockConventionForTests(ClockConvention::hours24);
  EXPECT_EQ(clockText(QTime(13, 15)), "13:15");
  // Without this, tests that run later in the same process would stay on the forced clock.
  overrideClockConventionForTests(std::nullopt);
  EXPECT_EQ(desktopClockConvention(), clockConventionOf(QLocale::system()));
}

}  // namespace
}  // namespace app
