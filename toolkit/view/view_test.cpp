/*
 * Checks that a View gathers several changes into one rebuild and drops queued work when it is
 * deleted, using a subclass that records the value its rebuild saw.
 */
#include "view/view.h"

#include <gtest/gtest.h>

#include "support/event_loop_wait.h"

namespace toolkit {
namespace {

class CountingView : public View {
 public:
  int value = 0;
  // Differs from the initial `value`, so a rebuild that never ran can be told apart.
  int built_value = -1;

 protected:
  void rebuild() override { built_value = value; }
};

TEST(ViewTest, SetStateCoalescesIntoOneRebuildThenRunsPostFrameCallbacks) {
  CountingView view;
  bool after_frame = false;
  int value_seen_after_frame = -1;
  view.setState([&] { view.value = 1; });
  view.setState([&] { view.value = 2; });
  view.addPostFrameCallback([&] {
    after_frame = true;
    value_seen_after_frame = view.built_value;
  });
  EXPECT_EQ(view.value, 2);  // the change runs at once
  EXPECT_EQ(view.rebuildCount(), 0);
  ASSERT_TRUE(testing::run_until([&] { return after_frame; }));
  EXPECT_EQ(view.rebuildCount(), 1);
  EXPECT_EQ(value_seen_after_frame, 2);
}

TEST(ViewTest, AliveTokenAndQueuedWorkEndWithTheView) {
  auto* view = new CountingView;
  auto token = view->aliveToken();
  bool ran = false;
  view->addPostFrameCallback([&] { ran = true; });
  EXPECT_TRUE(*token);
  // Deleted before the loop turns, while the flush is still queued. The token shares ownership of
  // the flag, so it can be read afterwards.
  delete view;
  EXPECT_FALSE(*token);
  QCoreApplication::processEvents();
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace toolkit
