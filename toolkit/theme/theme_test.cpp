/*
 * Checks the fonts by what they really draw: icon pixels in an image, and the font face behind
 * each glyph run of a laid-out text. The theme test counts the holder's notifications, and the
 * shimmer test moves a FakeClock by hand to see when the shared ticker runs. The font tests depend
 * on the fonts installed on the machine.
 */
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QTextLayout>

#include "animation/shimmer.h"
#include "theme/fonts.h"
#include "theme/theme_colors.h"

namespace toolkit {
namespace {

TEST(FontsTest, MaterialIconsDrawByCodePoint) {
  ASSERT_TRUE(iconFontAvailable()) << "fonts-material-design-icons-iconfont is not installed";
  const QFontMetrics metrics(iconFont(24));
  EXPECT_TRUE(metrics.inFontUcs4(icons::kMovie));
  EXPECT_TRUE(metrics.inFontUcs4(icons::kArrowBack));
  QImage image(32, 32, QImage::Format_ARGB32);
  // Starting from full transparency, a pixel with alpha above 0 can only come from the icon.
  image.fill(Qt::transparent);
  {
    // The scope ends the painter before the image is read.
    QPainter painter(&image);
    paintIcon(painter, QRectF(0, 0, 32, 32), icons::kMovie, Qt::white, 24);
  }
  int lit = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) lit += qAlpha(image.pixel(x, y)) > 0;
  EXPECT_GT(lit, 50);
}

// A symbol Roboto lacks comes from a fallback face with a real glyph (not
// glyph 0, the missing-glyph box), and the letters stay Roboto's.
TEST(FontsTest, SymbolsOutsideRobotoComeFromAFallbackFace) {
  const QString name = QStringLiteral("Kanali 7 \u24C8");
  for (QFont::Weight weight : {QFont::Normal, QFont::Bold}) {
    const QFont font = textFont(22, weight);
    ASSERT_EQ(font.families().value(0), "Roboto");
    // glyphRuns has nothing to return until the text has been laid out in at least one line.
    QTextLayout layout(name, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    // Families and glyphs of the runs that draw name[from, from + length).
    auto drawn = [&](int from, int length, QStringList& families) {
      for (const QGlyphRun& run : layout.glyphRuns(from, length)) {
        families << run.rawFont().familyName();
        for (quint32 glyph : run.glyphIndexes()) {
          EXPECT_NE(glyph, 0u) << families.last().toStdString() << " draws a missing-glyph box";
        }
      }
    };
    QStringList letters;
    QStringList symbol;
    // Indices 0 to 7 are "Kanali 7", index 8 is the space and index 9 the symbol. U+24C8 fits in
    // one UTF-16 unit, so its length is 1.
    drawn(0, 8, letters);
    drawn(9, 1, symbol);
    ASSERT_EQ(symbol.size(), 1);
    const QString symbolFace = symbol.first();
    EXPECT_FALSE(letters.isEmpty());
    for (const QString& family : letters) EXPECT_EQ(family, "Roboto");
    // mid(1) leaves out Roboto, so only a fallback face passes.
    EXPECT_TRUE(textFontFamilies().mid(1).contains(symbolFace)) << symbolFace.toStdString();
    EXPECT_TRUE(QRawFont::fromFont(QFont(symbolFace)).supportsCharacter(QChar(0x24C8))) << symbolFace.toStdString();
  }
}

TEST(ThemeTest, HolderNotifiesOnlyForOtherColours) {
  ThemeHolder holder;
  int changes = 0;
  holder.addListener(nullptr, [&] { ++changes; });
  ThemeColors blue;
  blue.name = "Orvel Blue";
  blue.primaryColor = QColor(0xFF1976D2);
  holder.setValue(blue);
  // An equal value must not notify again, so the count stays at 1.
  holder.setValue(blue);
  EXPECT_EQ(changes, 1);
  // Half of 255 is 127.5, which comes out as 128.
  EXPECT_EQ(withOpacity(holder.colors().primaryColor, 0.5).alpha(), 128);
}

TEST(ShimmerTest, OneTickerRunsOnlyWhileABoxIsVisibleAndAnimationsAreOn) {
  FakeClock clock;
  AnimationSwitch animations(true);
  ShimmerTicker ticker(clock, animations);
  QWidget window;
  window.resize(400, 100);
  auto* a = new ShimmerBox(ticker, &window);
  auto* b = new ShimmerBox(ticker, &window);
  a->setGeometry(0, 0, 200, 50);
  b->setGeometry(200, 0, 200, 50);
  EXPECT_FALSE(ticker.isRunning());
  window.show();
  EXPECT_TRUE(ticker.isRunning());
  EXPECT_EQ(clock.pendingTimers(), 1);  // one timer for both boxes
  clock.advance(Millis(750));
  EXPECT_DOUBLE_EQ(ticker.phase(), 0.5);
  animations.setEnabled(false);
  EXPECT_FALSE(ticker.isRunning());
  // The point (100, 25) is the middle of the 200 by 50 box; with animations off it must show the
  // plain base colour.
  EXPECT_EQ(a->grab().toImage().pixelColor(100, 25), ShimmerTicker::kBase);
  // Switched on again first, so that hiding the window is the only reason left for the ticker to
  // stop.
  animations.setEnabled(true);
  window.hide();
  EXPECT_FALSE(ticker.isRunning());
  EXPECT_EQ(clock.pendingTimers(), 0);
}

}  // namespace
}  // namespace toolkit
