// The painted text view: its line layout, the acknowledgements page showing
// every licence text in one view, and the animated scroll on the fake clock.
#include "minidoc/doc_text_view.h"

#include <QFile>
#include <QImage>
#include <QLabel>

#include "app/window_port_fills.h"
#include "drawer/drawer_environment.h"
#include "minidoc/acknowledgements_page.h"
#include "navigator/navigator.h"
#include "navigator/route.h"
#include "ui_support/shell_fixture.h"

namespace app {
namespace {

QStringList shown(const QString& text, int columns, const DocPlainRanges& plain = {}) {
  QStringList out;
  for (const DocTextLine& line : layoutDocText(text, columns, plain)) {
    const char* kind = line.kind == DocTextLine::h1 ? "h1:" : line.kind == DocTextLine::h2 ? "h2:" : "";
    out << kind + text.mid(line.start, line.length);
  }
  return out;
}

TEST(DocTextLayout, HeadingsWrapsAndLineEnds) {
  struct Case {
    const char* text;
    int columns;
    QStringList lines;
  };
  for (const Case& c : {
           Case{"# Title\n  ## Sub  \nplain", 20, {"h1:Title", "h2:Sub", "plain"}},
           Case{"### three\n#none", 20, {"### three", "#none"}},
           // Wraps at the last blank that fits; the blank is not shown.
           Case{"aaa bbb ccc", 7, {"aaa bbb", "ccc"}},
           Case{"aaa bbb ccc", 8, {"aaa bbb", "ccc"}},
           // A word wider than the view breaks hard.
           Case{"abcdefghij", 4, {"abcd", "efgh", "ij"}},
           // Empty lines stay, CRLF ends lines, a trailing line feed is an empty last line.
           Case{"a\r\n\r\nb\n", 10, {"a", "", "b", ""}},
           Case{"", 10, {""}},
           Case{"xy", 0, {"x", "y"}},
       }) {
    EXPECT_EQ(shown(c.text, c.columns), c.lines) << c.text << " / " << c.columns;
  }
  // Inside a verbatim range a "# " line is a line of the text, not a heading.
  const QString text = "## Qt\n# comment\n## also\n# Next";
  EXPECT_EQ(shown(text, 40, {{6, 23}}), (QStringList{"h2:Qt", "# comment", "## also", "h1:Next"}));
}

class DocTextViewTest : public testing::ShellFixture {};

TEST_F(DocTextViewTest, TheAcknowledgementsShowEveryLicenceInOnePaintedView) {
  DrawerEnvironment real;
  fillDrawerEnvironment(context(), real);
  real.openPage("AcknowledgementsPage", {});
  settle();
  ASSERT_EQ(navigator().current()->name(), "/acknowledgements");
  auto* page = qobject_cast<AcknowledgementsPage*>(navigator().current()->content());
  ASSERT_NE(page, nullptr);
  // A widget per line took seconds to build for the full texts.
  EXPECT_LT(page->findChildren<QLabel*>().size(), 5);
  DocTextView* view = page->textView();
  EXPECT_EQ(view->text(), acknowledgementsText());
  // The licence files' own "# " comment lines stay lines of their text.
  int headings = 0;
  for (const DocTextLine& line : view->lines()) {
    if (line.kind == DocTextLine::plain) continue;
    ++headings;
    for (const auto& [from, to] : acknowledgementsLicenceRanges()) {
      EXPECT_FALSE(line.start >= from && line.start < to) << view->text().mid(line.start, line.length).toStdString();
    }
  }
  EXPECT_GE(headings, 2);
  if (QFile::exists("/usr/share/common-licenses/LGPL-3") && QFile::exists("/usr/share/doc/libqt6core6/copyright")) {
    EXPECT_TRUE(acknowledgementsText().contains("GNU LESSER GENERAL PUBLIC LICENSE")) << "the full texts are in";
  }
  // Page down to the end: the view stops there with the last line painted.
  const int pages = view->maxScrollOffset() / 300 + 2;
  for (int i = 0; i < pages; ++i) key(Qt::Key_PageDown);
  EXPECT_EQ(page->scrollOffset(), view->maxScrollOffset());
  EXPECT_GT(page->scrollOffset(), 0);
  const int last = static_cast<int>(view->lines().size()) - 1;
  int lastText = last;
  while (lastText > 0 && view->lineText(lastText).trimmed().isEmpty()) --lastText;
  EXPECT_GE(lastText, view->firstVisibleLine());
  const QImage shot = view->grab().toImage();
  int dark = 0;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width() - 12; ++x) dark += qGray(shot.pixel(x, y)) < 128;
  EXPECT_GT(dark, 50) << "text is painted at the end of the page";
}

// Each component that ships in the program, the sources built into the core
// and the console and the UI's fonts included, has its section and its full
// licence text inside that section.
TEST(Acknowledgements, EveryComponentCarriesItsLicenceText) {
  const QString text = acknowledgementsText();
  for (const char* component : {"Qt", "libcurl", "SQLCipher", "LibVLC", "Vue", "Roboto", "DejaVu fonts", "Symbola"}) {
    EXPECT_TRUE(text.contains(QString("\n## %1\n").arg(component))) << component;
  }
  const auto& licences = acknowledgementsLicenceRanges();
  auto inLicence = [&](int at) {
    for (const auto& [start, end] : licences) {
      if (at >= start && at < end) return true;
    }
    return false;
  };
  // The sections' headings; licence files have "## " lines of their own.
  std::vector<int> sections;
  for (int at = text.indexOf("\n## "); at >= 0; at = text.indexOf("\n## ", at + 1)) {
    if (!inLicence(at + 1)) sections.push_back(at);
  }
  ASSERT_GE(sections.size(), 18u);
  for (size_t i = 0; i < sections.size(); ++i) {
    const int from = sections[i];
    const int to = i + 1 < sections.size() ? sections[i + 1] : static_cast<int>(text.size());
    bool licensed = false;
    for (const auto& [start, end] : licences) licensed |= start > from && end <= to + 1;
    EXPECT_TRUE(licensed) << text.mid(from + 4, text.indexOf('\n', from + 1) - from - 4).toStdString();
  }
  EXPECT_TRUE(text.contains("ZETETIC LLC")) << "SQLCipher's own licence";
  EXPECT_TRUE(text.contains("Bitstream Vera")) << "DejaVu's";
}

TEST_F(DocTextViewTest, KeysScrollOverTwoHundredMillisecondsAndStopAtTheEnds) {
  context().animations().setEnabled(true);
  QString text;
  for (int i = 0; i < 400; ++i) text += QString("line %1\n").arg(i);
  DocTextView view(context(), text);
  view.resize(600, 400);
  view.show();
  EXPECT_EQ(view.firstVisibleLine(), 0);
  view.scrollBy(100);
  advance(100);
  EXPECT_GT(view.scrollOffset(), 0);
  EXPECT_LT(view.scrollOffset(), 100) << "the scroll animates";
  advance(120);
  EXPECT_EQ(view.scrollOffset(), 100);
  EXPECT_GT(view.firstVisibleLine(), 0);
  view.scrollBy(-300);
  advance(250);
  EXPECT_EQ(view.scrollOffset(), 0) << "stops at the top";
  view.scrollBy(1000000);
  advance(250);
  EXPECT_EQ(view.scrollOffset(), view.maxScrollOffset());
  EXPECT_GT(view.firstVisibleLine(), 370) << "the last lines are in view";
  // A wider view lays the text out again and keeps the offset in range.
  view.resize(300, 2000);
  EXPECT_LE(view.scrollOffset(), view.maxScrollOffset());
}

}  // namespace
}  // namespace app
