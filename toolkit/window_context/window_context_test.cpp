#include "window_context/window_context.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace toolkit {
namespace {

// A per-window service: what the UI code would otherwise keep in a static.
struct NavigationState {
  explicit NavigationState(WindowContext& context) : context(&context) {}
  WindowContext* context;
  QString lastListType = "tv";
};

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
  auto context_a = std::make_unique<WindowContext>(&window_a, WindowContext::Options{clock_a, disk, false});
  WindowContext context_b(&window_b, WindowContext::Options{clock_b, disk, true});

  auto* deep_a = new QWidget(new QWidget(&window_a));
  auto* deep_b = new QWidget(&window_b);
  EXPECT_EQ(WindowContext::of(deep_a), context_a.get());
  EXPECT_EQ(WindowContext::of(deep_b), &context_b);
  EXPECT_EQ(WindowContext::of(nullptr), nullptr);

  context_a->service<NavigationState>().lastListType = "vods";
  EXPECT_EQ(context_b.service<NavigationState>().lastListType, "tv");
  EXPECT_EQ(context_a->service<NavigationState>().context, context_a.get());
  context_b.service<Counter>().value = 3;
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
  EXPECT_EQ(context_a->navigator().size(), window_a.size());
  EXPECT_NE(&context_a->images(), &context_b.images());

  // Closing window A leaves B whole.
  context_a.reset();
  EXPECT_EQ(WindowContext::of(deep_a), nullptr);
  context_b.toasts().show("B still works");
  clock_b->advance(ToastOverlay::kLong);
  EXPECT_TRUE(context_b.toasts().texts().isEmpty());
  EXPECT_EQ(context_b.service<Counter>().value, 3);
}

}  // namespace
}  // namespace toolkit
