/*
 * Tests the two ways of notifying: value notifiers call listeners directly inside the setter,
 * while broadcast streams deliver in a later turn of the event loop. The stream test therefore has
 * to run the loop before it can look at what arrived.
 */
#include <gtest/gtest.h>

#include <vector>

#include <QObject>

#include "notify/broadcast_stream.h"
#include "notify/change_notifier.h"
#include "support/event_loop_wait.h"

namespace toolkit {
namespace {

TEST(ValueNotifierTest, NotifiesOnlyOnChangeAndDropsGuardedListeners) {
  ValueNotifier<int> notifier(1);
  int heard = 0;
  auto* screen = new QObject;
  notifier.addListener(screen, [&] { ++heard; });
  // Setting the value already held must stay silent.
  notifier.setValue(1);
  EXPECT_EQ(heard, 0);
  notifier.setValue(2);
  EXPECT_EQ(heard, 1);
  // Destroying the guard is the only unsubscribing done here; the count must stay at 1.
  delete screen;
  notifier.setValue(3);
  EXPECT_EQ(heard, 1);
}

TEST(BroadcastStreamTest, QueuedInOrderToCurrentSubscribersOnly) {
  BroadcastStream<int> stream;
  std::vector<int> first;
  std::vector<int> late;
  auto a = stream.subscribe(nullptr, [&](const int& v) { first.push_back(v); });
  stream.add(1);
  // This subscriber gets id 1, and event 1 was added when the next id was 1, so it is too late for
  // that event but in time for event 2.
  auto b = stream.subscribe(nullptr, [&](const int& v) { late.push_back(v); });
  stream.add(2);
  EXPECT_TRUE(first.empty());  // never inside add
  ASSERT_TRUE(testing::run_until([&] { return first.size() == 2; }));
  EXPECT_EQ(first, (std::vector<int>{1, 2}));
  EXPECT_EQ(late, (std::vector<int>{2}));

  stream.add(3);
  a.cancel();  // cancels delivery of the queued event too
  // Waiting for the other subscriber to get event 3 proves the event was delivered, so its absence
  // from the cancelled one means something.
  ASSERT_TRUE(testing::run_until([&] { return late.size() == 2; }));
  EXPECT_EQ(first.size(), 2u);
}

}  // namespace
}  // namespace toolkit
