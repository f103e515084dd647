// A channel's name beside its provider in a narrow place (the live sheet's
// strip cards): the provider gives way first, the name stays whole.
#include "catalog/channel_provider_label.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetrics>

namespace app::catalog {
namespace {

TEST(FittedNameWithProvider, TheProviderIsShortenedFirstAndTheNameOnlyWhenItCannotFitAlone) {
  QFont font("DejaVu Sans");
  font.setPixelSize(11);
  const QFontMetrics metrics(font);
  const QString name = "Report TV";
  const QString provider = "Freeview Regional";
  const QString between = QString::fromUtf8(" \u00b7 ");
  const int nameWidth = metrics.horizontalAdvance(name);
  const int wholeWidth = metrics.horizontalAdvance(name + between + provider);
  const QString shortened = name + between + "Free" + QChar(0x2026);
  // Two pixels over: the advances of the parts round apart from the whole's.
  const int withRoomForFour = metrics.horizontalAdvance(shortened) + 2;

  struct Case {
    const char* what;
    QString provider;
    int width;
    QString shown;
  } cases[] = {
      {"both fit", provider, wholeWidth, name + between + provider},
      {"the provider shortened", provider, withRoomForFour, shortened},
      {"no room for a letter of the provider: the name alone", provider, nameWidth + 4, name},
      {"no provider", QString(), nameWidth, name},
      {"the name too long alone", provider, nameWidth / 2, metrics.elidedText(name, Qt::ElideRight, nameWidth / 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString shown = fittedNameWithProvider(metrics, name, c.provider, c.width);
    EXPECT_EQ(shown.toStdString(), c.shown.toStdString());
    EXPECT_LE(metrics.horizontalAdvance(shown), c.width);
  }
  // A right-to-left name keeps its isolate marks whole around the shortened provider.
  const QString hebrew = QString::fromUtf8("\u05d7\u05d3\u05e9\u05d5\u05ea");
  const QString shown = fittedNameWithProvider(metrics, hebrew, provider, withRoomForFour);
  EXPECT_TRUE(shown.startsWith(QChar(0x2068) + hebrew + QChar(0x2069) + between)) << shown.toStdString();
}

}  // namespace
}  // namespace app::catalog
