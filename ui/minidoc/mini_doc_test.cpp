// The mini document viewer's lines and links, and the acknowledgements page
// by keys on the fake clock.
#include "minidoc/mini_doc.h"

#include <QScrollArea>
#include <QScrollBar>

#include "app/window_port_fills.h"
#include "drawer/drawer_environment.h"
#include "minidoc/acknowledgements_page.h"
#include "navigator/navigator.h"
#include "navigator/route.h"
#include "ui_support/shell_fixture.h"

namespace app {
namespace {

// Blocks are compared with the defaulted operator==, so type, text, url and alt must all match.
// The paragraph cases expect their outer blanks back, unlike headings and images, which are
// trimmed.
TEST(MiniDocLines, HeadingsImagesAndParagraphs) {
  struct Case {
    const char* line;
    _Block block;
  };
  for (const Case& c : {
           Case{"# Title", _Block::heading("Title", 1)},
           Case{"   # Spaced  ", _Block::heading("Spaced", 1)},
           Case{"## Second", _Block::heading("Second", 2)},
           Case{"### Third", _Block::paragraph("### Third")},
           Case{"#NoBlank", _Block::paragraph("#NoBlank")},
           Case{"  ![logo](http://127.0.0.1/a.png)  ", _Block::image("http://127.0.0.1/a.png", "logo")},
           Case{"![](http://127.0.0.1/a.png)", _Block::image("http://127.0.0.1/a.png", "")},
           Case{"see ![logo](http://127.0.0.1/a.png)", _Block::paragraph("see ![logo](http://127.0.0.1/a.png)")},
           Case{"", _Block::paragraph("")},
           Case{"  plain  ", _Block::paragraph("  plain  ")},
       }) {
    EXPECT_EQ(parseLine(c.line), c.block) << c.line;
  }
}

TEST(MiniDocLines, LinksAndInlineImagesInText) {
  EXPECT_EQ(inlineRichText("a [site](https://example.test/x) b"),
            "a <a href=\"https://example.test/x\" style=\"color:#1e88e5; text-decoration:underline;\">site</a> b");
  // A link needs at least one character between its brackets, so this stays plain text; an image
  // may have an empty alternative text.
  EXPECT_EQ(inlineRichText("empty [](https://example.test) stays"), "empty [](https://example.test) stays");
  // The "<b>" behind the token checks that the tail after the last match is escaped too.
  EXPECT_EQ(inlineRichText("pic ![alt](http://x/y.png) <b>"), "pic [alt] &lt;b&gt;");
  // Only http(s) links open.
  for (const char* url : {"https://example.test/page", "http://127.0.0.1:8080/"}) EXPECT_TRUE(mayOpenLink(url)) << url;
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "ftp://example.test/", "not a url", "http://"}) {
    EXPECT_FALSE(mayOpenLink(url)) << url;
  }
}

class AcknowledgementsTest : public testing::ShellFixture {};

TEST_F(AcknowledgementsTest, OpensFromTheDrawerScrollsByKeysAndBackPops) {
  DrawerEnvironment real;
  fillDrawerEnvironment(context(), real);
  real.openPage("AcknowledgementsPage", {});
  settle();
  ASSERT_EQ(navigator().current()->name(), "/acknowledgements");
  auto* page = qobject_cast<AcknowledgementsPage*>(navigator().current()->content());
  ASSERT_NE(page, nullptr);
  // The key presses below rely on the page holding the focus.
  EXPECT_EQ(focused(), "AcknowledgementsPageFocus");
  key(Qt::Key_Up);
  EXPECT_EQ(page->scrollOffset(), 0) << "nothing above the top";
  key(Qt::Key_Down);
  EXPECT_EQ(page->scrollOffset(), 100);
  // Up returns from 100 to 0 first, so the 300 below is the distance of one page down alone.
  key(Qt::Key_Up);
  key(Qt::Key_PageDown);
  EXPECT_EQ(page->scrollOffset(), 300) << "page down goes three times as far";
  key(Qt::Key_Escape);
  EXPECT_EQ(navigator().current()->name(), "/");
  EXPECT_TRUE(acknowledgementsText().startsWith("\n# Acknowledgements\n"));
}

// A link's tap opens http(s) only.
TEST_F(AcknowledgementsTest, OnlyWebLinksReachTheBrowser) {
  MiniDoc doc(context(), "[one](https://example.test/a) [two](file:///etc/passwd)");
  QList<QUrl> opened;
  // Recording the URL in place of the default handler keeps the test from starting a browser.
  doc.openUrl = [&](const QUrl& url) { opened << url; };
  doc.activateLink("https://example.test/a");
  doc.activateLink("file:///etc/passwd");
  // Comparing the whole list shows both that the web link opened once and that the file link did
  // not open.
  EXPECT_EQ(opened, QList<QUrl>{QUrl("https://example.test/a")});
}

}  // namespace
}  // namespace app
