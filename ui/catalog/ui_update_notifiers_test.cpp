// Update delivery to the home shell's handler slot, and the progress
// notifier's forgetting of a provider with its debounced aggregate.
#include "catalog/ui_update_notifiers.h"

#include <gtest/gtest.h>

#include "home/main_home_page.h"
#include "support/event_loop_wait.h"

namespace app::catalog {
namespace {

// The condition is never true, so the event loop runs for the whole wait and the queued stream
// deliveries get through.
void pump() { toolkit::testing::run_until([] { return false; }, 30); }

TEST(UINotificationServiceTest, EachStreamReachesTheHandlerUnderItsTypeAndProgressOnlyWhenDone) {
  CatalogBootstrap bootstrap{CatalogBootstrap::Hooks{}};
  UiUpdateReceiver slot;
  UINotificationService service(bootstrap, slot);
  service.initialize();
  service.initialize();  // once: a second call adds no subscriptions
  QStringList calls;
  // Placed after initialize() on purpose: the service looks into the slot at each delivery, not
  // when it subscribes.
  slot.receiver = [&](const QString& type, const QString& id) { calls << type + "/" + id; };

  bootstrap.notifyCategoryUpdate("all");
  bootstrap.notifyChannelUpdate("A");
  bootstrap.onVodUpdate().add("x");
  bootstrap.notifyEpgUpdate();
  // These two records lie on either side of the 1.0 limit. The "epg/all" expected below therefore
  // comes from the guide stream, not from this record's "epg" stage.
  bootstrap.notifyLoadProgress(LoadProgress{"epg", "A", 10, 9, "", 0.99});
  bootstrap.notifyLoadProgress(LoadProgress{"complete", "A", 10, 10, "", 1.0});
  EXPECT_TRUE(calls.isEmpty()) << "delivered after the emitter returned";
  pump();
  EXPECT_EQ(calls, (QStringList{"categories/all", "channel/A", "vod/x", "epg/all", "progress/complete"}));

  // The update is delivered by the first pump, while the slot is empty. The second pump, with a
  // handler back in place, would show it had it been kept.
  slot.receiver = nullptr;
  bootstrap.notifyCategoryUpdate("all");
  pump();
  calls.clear();
  slot.receiver = [&](const QString& type, const QString& id) { calls << type + "/" + id; };
  pump();
  EXPECT_TRUE(calls.isEmpty()) << "an update without a handler is dropped, not queued";
}

TEST(ProgressiveUINotifierTest, RemovalForgetsTheProviderAndAggregatesOnce) {
  toolkit::FakeClock clock;
  ProgressiveUINotifier notifier(clock);
  // Alpha is the only provider loading and Beta the only one done, so forgetting Alpha must leave
  // anyLoading false and providersDone at 1.
  notifier.providerStates()["Alpha"] = {"Alpha", true, false};
  notifier.providerStates()["Beta"] = {"Beta", false, true};
  notifier.details() = {{"Alpha", "a", 0.5}, {"Beta", "b", 1.0}, {"Alpha", "c", 0.7}};
  notifier.cacheOperations()["epg:Alpha:today"] = {"epg:Alpha:today", 0.1};
  notifier.cacheOperations()["chans:Beta"] = {"chans:Beta", 0.2};
  std::vector<SystemLoadingState> states;
  auto sub = notifier.systemStream().subscribe(nullptr, [&](const SystemLoadingState& s) { states.push_back(s); });
  int notified = 0;
  notifier.addListener(nullptr, [&] { ++notified; });

  notifier.removeProvider("Alpha");
  clock.advance(toolkit::Millis(60));
  // Gamma was never tracked, yet its removal still restarts the wait: 60 + 99 = 159 ms is too
  // early, and the aggregate is due at 160 ms.
  notifier.removeProvider("Gamma");
  clock.advance(toolkit::Millis(99));
  pump();
  EXPECT_TRUE(states.empty()) << "the second call restarted the 100 ms wait";
  clock.advance(toolkit::Millis(1));
  pump();
  ASSERT_EQ(states.size(), 1u);
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(states[0].providers.size(), 1u);
  EXPECT_EQ(states[0].providersDone, 1);
  EXPECT_FALSE(states[0].anyLoading);
  ASSERT_EQ(notifier.details().size(), 1u);
  EXPECT_EQ(notifier.details()[0].providerName, "Beta");
  EXPECT_EQ(notifier.cacheOperations().count("epg:Alpha:today"), 0u) << "a key holding the name goes too";
  EXPECT_EQ(notifier.cacheOperations().count("chans:Beta"), 1u);

  notifier.dispose();
  notifier.removeProvider("Beta");
  // Twice the aggregate delay, so a timer started after dispose() would have fired and added a
  // second state.
  clock.advance(toolkit::Millis(200));
  pump();
  EXPECT_EQ(states.size(), 1u);
}

}  // namespace
}  // namespace app::catalog
