// A provider's text set beside the UI's own: isolated when it holds
// right-to-left letters, stray direction marks removed, Latin text untouched.
#include "utils/bidi_isolate.h"

#include <gtest/gtest.h>

namespace app {
namespace {

// Runs a table of inputs through isolatedText and compares whole strings, so the position of both
// added marks is checked as well as their presence.
TEST(BidiIsolate, RightToLeftTextIsIsolatedAndStrayMarksGo) {
  const QString fsi(QChar(0x2068)), pdi(QChar(0x2069));
  const QString hebrew = QString::fromUtf8("חדשות"), arabic = QString::fromUtf8("أخبار");
  // Adlam letters are right-to-left and take two UTF-16 units each, so they are recognised only if
  // surrogate pairs are joined first.
  const QString adlam = QString::fromUcs4(U"\U0001E900\U0001E901");
  // This pair has no right-to-left direction and must come back unsplit and unwrapped.
  const QString tv = QString::fromUcs4(U"\U0001F4FA News");
  const struct {
    const char* what;
    QString in, out;
  } cases[] = {
      {"empty", "", ""},
      {"Latin", "News HD", "News HD"},
      {"digits and signs", "24/7 (UK)", "24/7 (UK)"},
      {"an emoji's surrogate pair", tv, tv},
      {"Hebrew", hebrew, fsi + hebrew + pdi},
      {"Arabic", arabic, fsi + arabic + pdi},
      {"Latin with Arabic digits", QString::fromUtf8("News ١٢"), fsi + QString::fromUtf8("News ١٢") + pdi},
      {"outside the first plane", adlam, fsi + adlam + pdi},
      {"an override in Latin", QString::fromUtf8("Ctl\u202EGrp"), "CtlGrp"},
      {"every embedding and isolate mark", QString::fromUtf8("\u202A\u202B\u202C\u202D\u202EA\u2066\u2067\u2068\u2069"),
       "A"},
      {"a stray pop inside Hebrew", hebrew + pdi + " x", fsi + hebrew + " x" + pdi},
  };
  // EXPECT_EQ lets the remaining rows run after a mismatch, and the label names the row that
  // failed.
  for (const auto& c : cases) EXPECT_EQ(isolatedText(c.in), c.out) << c.what;
}

}  // namespace
}  // namespace app
