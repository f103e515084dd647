// The build time is the build's, fixed when it was made: no variable of the
// running program's environment changes it, and the about dialog shows it.
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "dialogs/about_dialog.h"
#include "state/globals.h"

namespace app {
namespace {

TEST(BuildTime, IsFixedAtBuildAndShownInTheAboutDialog) {
  const QString built = Globals::buildTime();
  EXPECT_TRUE(QRegularExpression(R"(^\w{3} \w{3} \d{2} \d{2}:\d{2}:\d{2} UTC \d{4}$)").match(built).hasMatch())
      << built.toStdString();
  EXPECT_NE(built, "Sun Jan 18 14:42:20 UTC 2026") << "the build sets its own time";
  qputenv("BUILD_TIME", "Mon Jan 01 00:00:00 UTC 1990");
  EXPECT_EQ(Globals::buildTime(), built);
  qunsetenv("BUILD_TIME");
  EXPECT_EQ(currentAboutTexts().buildTime, built);
  EXPECT_TRUE(QRegularExpression(R"(^\d+\.\d+\.\d+$)").match(currentAboutTexts().version).hasMatch())
      << "the program's version, as the build states it";
}

}  // namespace
}  // namespace app
