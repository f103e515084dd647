// The first-run screen as the real shell's home body and as a pushed page,
// driven by keys through the window's FocusManager on the fake clock.
#include "firsttime/first_time.h"

#include "app/window_port_fills.h"
#include "drawer/drawer_environment.h"
#include "navigator/navigator.h"
#include "navigator/route.h"
#include "providers/provider_pages.h"
#include "ui_support/shell_fixture.h"

namespace app {
namespace {

// The cases cover the formula's limits: 540 / 600 = 0.9 passes unchanged, 0.9 / 2 lands on the
// 0.45 floor, and 240 / 600 = 0.4 is raised to 0.5. At 1080 with doubled text s is 0.5 but the
// layout is not compact, since text scale has no say in that.
TEST(FirstTimeScale, FollowsTheWindowAndTheTextScale) {
  struct Case {
    QSize window;
    double textScale;
    double s;
    bool compact;
  };
  for (const Case& c : {Case{{1920, 1080}, 1.0, 1.0, false}, Case{{1280, 540}, 1.0, 0.9, true},
                        Case{{1920, 1080}, 2.0, 0.5, false}, Case{{1280, 540}, 2.0, 0.45, true},
                        Case{{640, 240}, 1.0, 0.5, true}}) {
    const FirstTimeScale scale = FirstTimeScale::of(c.window, c.textScale);
    EXPECT_DOUBLE_EQ(scale.s, c.s) << c.window.width() << "x" << c.window.height() << " @" << c.textScale;
    EXPECT_DOUBLE_EQ(scale.t, (c.s - 0.45) / 0.55);
    EXPECT_EQ(scale.compact, c.compact);
  }
}

// Lays the screen out in real test windows. The first two cases share a window and differ in text
// scale, which is what the final height comparison needs.
TEST(FirstTimeLayout, LargerTextShrinksTheCardsAndCompactDropsTheBox) {
  struct Case {
    QSize window;
    double textScale;
    bool box;
  };
  std::vector<int> cardHeights;
  for (const Case& c : {Case{{1920, 1080}, 1.0, true}, Case{{1920, 1080}, 2.0, true}, Case{{1280, 540}, 1.0, false}}) {
    toolkit::testing::UiTestWindow window(c.window);
    auto* screen = new FirstTime(window.context(), c.textScale);
    window.context().navigator().push(screen, toolkit::RouteOptions{toolkit::RouteKind::Page, "/"});
    // Lets the pending show and resize events run, so the geometry read below is final.
    QCoreApplication::processEvents();
    EXPECT_EQ(screen->explanationShown(), c.box) << c.window.width();
    // An assert rather than an expect, because the code below indexes the cards.
    ASSERT_EQ(screen->cards().size(), 5u);
    for (QWidget* card : screen->cards()) {
      EXPECT_TRUE(screen->rect().contains(card->geometry())) << card->objectName().toStdString();
      EXPECT_GT(card->height(), 0);
    }
    // The cards share the row: equal widths, left to right.
    for (size_t i = 1; i < screen->cards().size(); ++i) {
      EXPECT_EQ(screen->cards()[i]->width(), screen->cards()[0]->width());
      // right() is x + width - 1, so neighbours may touch but not overlap.
      EXPECT_GT(screen->cards()[i]->x(), screen->cards()[i - 1]->geometry().right());
    }
    cardHeights.push_back(screen->cards()[0]->height());
  }
  EXPECT_LT(cardHeights[1], cardHeights[0]) << "doubling the text scale shrinks the card";
}

class FirstTimeShellTest : public testing::ShellFixture {
 protected:
  void SetUp() override {
    // The factory is set before the base SetUp so that it is in place when the shell is set up;
    // the pages need context() and follow after.
    screens.firstTime = FirstTime::make;
    ShellFixture::SetUp();
    registerProviderPages(context());
  }
  // Empties the catalogue before remounting, so the shell comes up with no provider and picks the
  // first-run screen. The provider pages are registered again afterwards.
  void mountEmpty() {
    catalog.providers.clear();
    remount();
    registerProviderPages(context());
    settle();
  }
  QStringList routeNames() {
    QStringList names;
    for (toolkit::Route* route : navigator().routes()) names << route->name();
    return names;
  }
};

TEST_F(FirstTimeShellTest, HomeBodyFocusesTheFirstCardAndWalksThemByArrows) {
  mountEmpty();
  ASSERT_EQ(shell->bodyKind(), BodyKind::firstTime);
  EXPECT_NE(qobject_cast<FirstTime*>(shell->bodyWidget()), nullptr);
  EXPECT_EQ(focused(), "FirstTimeCard:M3U Playlist");
  QStringList walk;
  // From card 0 the keys visit 1, 2, 3, 4, wrap to 0, wrap back to 4 and end on 3, so both
  // directions and both wraps are covered.
  for (int code : {Qt::Key_Right, Qt::Key_Down, Qt::Key_Right, Qt::Key_Right, Qt::Key_Right, Qt::Key_Left,
                   Qt::Key_Up}) {
    key(code);
    walk << focused().section(':', 1);
  }
  EXPECT_EQ(walk, (QStringList{"XStream API", "Provision via Local Web", "Free Streams", "Plex", "M3U Playlist",
                               "Plex", "Free Streams"}));
}

TEST_F(FirstTimeShellTest, CardsOpenTheProviderForms) {
  mountEmpty();
  key(Qt::Key_Return);
  EXPECT_EQ(routeNames(), (QStringList{"/", "/add_m3u"}));
  navigator().pop();
  settle();
  // Expects focus to be back on the first card after the pop: one step right must then reach the
  // second.
  key(Qt::Key_Right);
  key(Qt::Key_Return);
  EXPECT_EQ(routeNames(), (QStringList{"/", "/add_xstream"}));
  navigator().pop();
  settle();
  key(Qt::Key_Right);
  key(Qt::Key_Right);
  key(Qt::Key_Return);
  EXPECT_EQ(routeNames(), (QStringList{"/", "/free_streams"}));
}

TEST_F(FirstTimeShellTest, BackWaitsForAProviderAsHomeBody) {
  mountEmpty();
  key(Qt::Key_Escape);
  advance(10);
  EXPECT_EQ(shell->bodyKind(), BodyKind::firstTime);
  EXPECT_EQ(lines.filter("Add a provider first, then press Back to continue.").size(), 1);
  // The catalogue changes without a remount, so it is the second back press that makes the shell
  // choose its body again.
  catalog.providers = {"Provider A"};
  key(Qt::Key_Escape);
  advance(10);
  EXPECT_EQ(shell->bodyKind(), BodyKind::video);
}

TEST_F(FirstTimeShellTest, PushedAsAPageBackPops) {
  ASSERT_EQ(shell->bodyKind(), BodyKind::video);
  DrawerEnvironment real;
  fillDrawerEnvironment(context(), real);
  real.openPage("FirstTime", {});
  settle();
  ASSERT_EQ(routeNames(), (QStringList{"/", "/first_time"}));
  EXPECT_EQ(focused(), "FirstTimeCard:M3U Playlist");
  // With no providers the home-body path would refuse to leave; the page must still go, because
  // its own route is checked first.
  catalog.providers.clear();  // whatever the provider count
  key(Qt::Key_Escape);
  EXPECT_EQ(routeNames(), QStringList{"/"});
}

}  // namespace
}  // namespace app
