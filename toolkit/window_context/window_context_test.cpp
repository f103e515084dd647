/*
 * Checks that WindowContext keeps the services of two windows apart and closes a window in an
 * order its pages can rely on. The first test drives two contexts with a fake clock each and one
 * shared disk store, then destroys one while the other goes on. The second records what pages
 * write while their window closes, and the third sends keys through a stack of routes. The first
 * two declare the root widgets before the contexts, because a root must outlive its context.
 */
#include "window_context/window_context.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "support/ui_test_window.h"

namespace toolkit {
namespace {

// A per-window service: what the UI code would otherwise keep in a static.
struct NavigationState {
  // Being constructible from a WindowContext& makes service<T>() choose make_shared<T>(*this), so
  // the state knows its window.
  explicit NavigationState(WindowContext& context) : context(&context) {}
  WindowContext* context;
  QString lastListType = "tv";
};

// It cannot be built from a WindowContext, so service<T>() takes the other branch and
// default-constructs it with value 0.
struct Counter {
  int value = 0;
};

TEST(WindowContextTest, TwoWindowsInOneProcessKeepSeparateState) {
  QTemporaryDir dir;
  auto disk = std::make_shared<ImageDiskCache>(dir.path());
  auto clock_a = std::make_shared<FakeClock>();
  auto clock_b = std::make_shared<FakeClock>();
  QWidget window_a;
  QWidget window_b;
  window_a.resize(800, 600);
  window_b.resize(640, 480);
  // Held by pointer so that the test can destroy A halfway through while window_a and its children
  // stay alive.
  auto context_a = std::make_unique<WindowContext>(&window_a, WindowContext::Options{clock_a, disk, false});
  WindowContext context_b(&window_b, WindowContext::Options{clock_b, disk, true});

  // Two levels below the root: of() finds no property on the inner widget or its plain parent and
  // stops at window_a.
  auto* deep_a = new QWidget(new QWidget(&window_a));
  auto* deep_b = new QWidget(&window_b);
  EXPECT_EQ(WindowContext::of(deep_a), context_a.get());
  EXPECT_EQ(WindowContext::of(deep_b), &context_b);
  EXPECT_EQ(WindowContext::of(nullptr), nullptr);

  context_a->service<NavigationState>().lastListType = "vods";
  // B's state is made by this very call, so it still has the default "tv" after A's was changed.
  EXPECT_EQ(context_b.service<NavigationState>().lastListType, "tv");
  EXPECT_EQ(context_a->service<NavigationState>().context, context_a.get());
  context_b.service<Counter>().value = 3;
  // hasService() only looks in the map and makes nothing, so the check does not disturb what it
  // measures.
  EXPECT_FALSE(context_a->hasService<Counter>());

  EXPECT_FALSE(context_a->animations().enabled());
  EXPECT_TRUE(context_b.animations().enabled());
  ThemeColors purple;
  purple.name = "Deep Purple";
  context_a->theme().setValue(purple);
  EXPECT_TRUE(context_b.theme().colors().name.isEmpty());

  context_a->toasts().show("only in A");
  EXPECT_TRUE(context_b.toasts().texts().isEmpty());
  clock_b->advance(Millis(10000));  // B's time does not end A's toast
  EXPECT_EQ(context_a->toasts().texts(), QStringList{"only in A"});

  context_a->navigator().push(new QWidget, RouteOptions{RouteKind::Page, "/"});
  context_a->navigator().push(new QWidget, RouteOptions{RouteKind::Page, "/grid_streams"});
  EXPECT_EQ(context_a->navigator().routes().size(), 2u);
  EXPECT_TRUE(context_b.navigator().routes().empty());
  // The navigator copied the root's 800 by 600 rectangle when the context was built, which is why
  // the windows are resized first.
  EXPECT_EQ(context_a->navigator().size(), window_a.size());
  EXPECT_NE(&context_a->images(), &context_b.images());

  // Closing window A leaves B whole.
  context_a.reset();
  // The destructor clears the root's property, so the walk up from deep_a ends in null and not in
  // a dangling pointer.
  EXPECT_EQ(WindowContext::of(deep_a), nullptr);
  context_b.toasts().show("B still works");
  clock_b->advance(ToastOverlay::kLong);
  EXPECT_TRUE(context_b.toasts().texts().isEmpty());
  EXPECT_EQ(context_b.service<Counter>().value, 3);
}

// A page that saves into a window service as it goes, as the guide does.
struct LastFocus {
  QStringList saved;
};

class SavingPage : public QWidget {
 public:
  explicit SavingPage(LastFocus& store, QString name) : store_(store), name_(std::move(name)) {}
  // Writes through a reference while being destroyed, so the store must outlive the page.
  ~SavingPage() override { store_.saved << name_; }

 private:
  LastFocus& store_;
  QString name_;
};

TEST(WindowContextTest, ClosingTheWindowDestroysItsPagesWhileTheirServicesStillLive) {
  QTemporaryDir dir;
  QWidget window;
  auto context = std::make_unique<WindowContext>(
      &window, WindowContext::Options{std::make_shared<FakeClock>(), std::make_shared<ImageDiskCache>(dir.path()), false});
  // The service outlives the context so the test can read what was saved;
  // the pages write into the one the context owns.
  auto seen = std::make_shared<QStringList>();
  // Its destructor copies the saved names into a list the test shares, which can still be read
  // after the context and this service are gone.
  struct Watched {
    std::shared_ptr<QStringList> seen;
    LastFocus focus;
    ~Watched() { *seen = focus.saved; }
  };
  Watched& watched = context->service<Watched>();
  watched.seen = seen;
  context->navigator().push(new SavingPage(watched.focus, "root"), RouteOptions{RouteKind::Page, "/"});
  context->navigator().push(new SavingPage(watched.focus, "guide"), RouteOptions{RouteKind::Page, "/guide"});
  context->navigator().push(new SavingPage(watched.focus, "sheet"), RouteOptions{RouteKind::Sheet, "/sheet"});
  context.reset();
  // discardRoutes() destroys the pages first, and each adds its name, bottom route first. Only
  // then do the services go, and ~Watched copies all three names. With the services cleared first,
  // the copied list would be empty.
  EXPECT_EQ(*seen, (QStringList{"root", "guide", "sheet"}));
}

}  // namespace
}  // namespace toolkit

namespace toolkit {
namespace {

TEST(WindowContextTest, KeysOfTheWindowReachItsRoutesAndBackClosesTheTopOne) {
  testing::UiTestWindow ui;
  ASSERT_TRUE(ui.isActive());
  auto& navigator = ui.context().navigator();
  auto* home = new QWidget;
  auto* home_node = new FocusNode(home, "MyHomePageScaffoldFocus");
  std::vector<int> home_keys;
  // Both key phases are taken but only Down is recorded, so one tap leaves one entry.
  home_node->setOnKey([&](FocusNode&, const KeyEvent& e) {
    if (e.phase == KeyPhase::Down) home_keys.push_back(e.key);
    return KeyResult::Handled;
  });
  navigator.push(home, RouteOptions{RouteKind::Page, "/"});
  EXPECT_TRUE(home_node->hasPrimaryFocus());

  auto* sheet = new QWidget;
  sheet->setMinimumHeight(200);
  new FocusNode(sheet, "sheet");
  Route* route = navigator.push(sheet, RouteOptions{RouteKind::Sheet, "sheet"});
  // The sheet's parent spans the 1280 width and sits on the bottom edge: top 720 - 200 = 520,
  // height 200.
  EXPECT_EQ(sheet->parentWidget()->geometry(), QRect(0, 720 - 200, 1280, 200));
  ui.tap(Qt::Key_Escape);  // the sheet's route takes back and pops
  EXPECT_FALSE(route->isActive());
  EXPECT_TRUE(home_node->hasPrimaryFocus());
  ui.tap(Qt::Key_Escape);  // the root never pops: the key reaches the home page
  EXPECT_EQ(home_keys, std::vector<int>{Qt::Key_Escape});
  EXPECT_EQ(navigator.routes().size(), 1u);
}

}  // namespace
}  // namespace toolkit
