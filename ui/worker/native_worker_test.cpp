// The worker's life: start and handshake, time-outs, late replies, the
// worker dying with requests waiting and a fresh worker taking over with its
// stores reopened. A real worker thread on the real core, on a fake clock.
#include <atomic>

#include "ui_support/worker_test_support.h"
#include "worker/native_worker.h"

namespace app {
namespace {

using testing::errorOf;
using testing::Gate;
using testing::settled;
using testing::valueOf;
using toolkit::FutureError;
using A = NativeWorkerAction;

class NativeWorkerTest : public testing::WorkerTest {};

// A request that needs no store. With three episodes in season 1, asking after episode 1 gives 2,
// and asking after 2 gives 3.
NativeWorkerPayload nextEpisodeOf(int episode) {
  return {{QStringLiteral("seriesJson"),
           QStringLiteral(R"({"episodes":[{"season":1,"episode":1},{"season":1,"episode":2},{"season":1,"episode":3}]})")},
          {QStringLiteral("currentSeason"), 1},
          {QStringLiteral("currentEpisode"), episode}};
}

TEST_F(NativeWorkerTest, HandshakeStartsOneWorkerForEveryCallerAndExecuteStartsItWhenNeeded) {
  std::atomic<int> starts{0};
  NativeWorkerTestHooks hooks;
  // Runs on the worker thread while the test reads the counter on its own, hence the atomic.
  hooks.beforeHandshake = [&starts] { ++starts; };
  NativeWorker& w = makeWorker(hooks);
  EXPECT_FALSE(w.isRunning());

  auto first = w.initialize();
  auto second = w.initialize();
  // Made while the start is still under way, so this request goes through the queue and not
  // straight to the worker.
  auto request = w.execute(A::getNextEpisode, nextEpisodeOf(1));
  settled(first);
  settled(second);
  EXPECT_TRUE(first.hasValue());
  EXPECT_TRUE(second.hasValue());
  EXPECT_TRUE(w.isRunning());
  // Running and having stores are separate states: no initStores was sent here.
  EXPECT_FALSE(w.storesReady());
  EXPECT_EQ(valueOf(request).toMap().value("episode").toLongLong(), 2);
  EXPECT_EQ(starts.load(), 1);
  EXPECT_TRUE(log.contains("[NativeWorker] Initializing..."));
  EXPECT_TRUE(log.contains("[NativeWorker] Started"));
}

TEST_F(NativeWorkerTest, RequestsMadeWhileTheWorkerStartsLeaveInCallOrder) {
  NativeWorker& w = makeWorker();
  auto open = w.execute(A::initStores, allStores());
  auto write = w.execute(A::settingsSet, {{"key", "theme"}, {"value", "dark"}});
  // Succeeds only if all three leave in call order: the first opens the store and the second
  // writes the value read here.
  auto read = w.execute(A::settingsGet, {{"key", "theme"}});
  EXPECT_EQ(valueOf(read), QVariant("dark"));
  EXPECT_EQ(valueOf(open), QVariant(true));
  EXPECT_EQ(valueOf(write), QVariant(true));
  EXPECT_TRUE(w.storesReady());
}

TEST_F(NativeWorkerTest, HandshakeTimeOutFailsTheStartAndTheNextCallStartsAFreshWorker) {
  auto gate = makeGate();
  std::atomic<int> starts{0};
  NativeWorkerTestHooks hooks;
  hooks.beforeHandshake = [gate, &starts] {
    // Only the first worker is held; the second start must pass freely.
    if (++starts == 1) gate->pass();
  };
  NativeWorker& w = makeWorker(hooks);
  auto start = w.initialize();
  ASSERT_TRUE(toolkit::testing::run_until([&] { return gate->held(); }));
  // One millisecond short of the 10000 ms handshake limit, so the start must still be open; the
  // next step reaches it.
  clock.advance(toolkit::Millis(9999));
  EXPECT_FALSE(start.isReady());
  clock.advance(toolkit::Millis(1));
  settled(start);
  ASSERT_TRUE(start.hasError());
  EXPECT_EQ(start.error().kind, FutureError::Kind::TimedOut);
  EXPECT_FALSE(w.isRunning());
  EXPECT_TRUE(log.contains("[NativeWorker] Failed to initialize: NativeWorker failed to start"));

  // The stalled worker's handshake comes too late and is not taken.
  gate->open();
  // The held worker belongs to generation 1, the time-out raised the number to 2 and this start
  // raises it to 3, so the late handshake no longer matches and its link is closed.
  auto request = w.execute(A::getNextEpisode, nextEpisodeOf(2));
  EXPECT_EQ(valueOf(request).toMap().value("episode").toLongLong(), 3);
  EXPECT_TRUE(w.isRunning());
  EXPECT_EQ(starts.load(), 2);
}

TEST_F(NativeWorkerTest, RequestTimesOutAfterItsLimitAndItsLateReplyIsDropped) {
  auto gate = makeGate();
  NativeWorkerTestHooks hooks;
  std::atomic<int> served{0};
  hooks.beforeServe = [gate, &served](const NativeWorkerRequest&) {
    // Holds the first request only, so the one queued behind it is served as soon as the gate
    // opens.
    if (++served == 1) gate->pass();
  };
  NativeWorker& w = makeWorker(hooks);
  settled(w.initialize());
  auto slow = w.execute(A::getNextEpisode, nextEpisodeOf(1));
  // Waits until the worker has really taken the request, so the reply cannot come before the clock
  // moves.
  ASSERT_TRUE(toolkit::testing::run_until([&] { return gate->held(); }));
  clock.advance(toolkit::Millis(15000));
  // Sent at 15000 ms, so its own limit ends at 45000 ms. The second step brings the clock to 30000
  // ms, where only the slow request expires.
  auto queued = w.execute(A::getNextEpisode, nextEpisodeOf(2));
  clock.advance(toolkit::Millis(15000));
  EXPECT_EQ(errorOf(slow), "NativeWorker timeout for NativeWorkerAction.getNextEpisode");
  EXPECT_EQ(slow.error().kind, FutureError::Kind::TimedOut);

  // The worker finishes the timed-out request; its reply must not answer
  // the request queued behind it, whose own 30 s are still running.
  gate->open();
  EXPECT_EQ(valueOf(queued).toMap().value("episode").toLongLong(), 3);
  EXPECT_TRUE(w.isRunning());
  // A further request shows that a time-out gives up the request, not the worker.
  EXPECT_EQ(valueOf(w.execute(A::getNextEpisode, nextEpisodeOf(1))).toMap().value("episode").toLongLong(), 2);
}

TEST_F(NativeWorkerTest, WorkerDeathFailsEveryWaitingRequestAndAFreshWorkerReopensItsStores) {
  auto gate = makeGate();
  auto holdNext = std::make_shared<std::atomic<bool>>(false);
  NativeWorkerTestHooks hooks;
  hooks.beforeServe = [gate, holdNext](const NativeWorkerRequest&) {
    // exchange makes the hold single-use: one request is caught, and the requests to the fresh
    // worker pass.
    if (holdNext->exchange(false)) gate->pass();
  };
  NativeWorker& w = makeWorker(hooks);
  EXPECT_EQ(run(A::initStores, allStores()), QVariant(true));
  EXPECT_TRUE(w.storesReady());
  // A second kind of open request, remembered apart from initStores, so the replay has to restore
  // both.
  run(A::initHistoryStore, {{"contentDbPath", path("data/native/catalog_native_v2.sqlite")},
                            {"historyDbPath", path("data/history.sqlite")}});
  run(A::settingsSet, {{"key", "theme"}, {"value", "dark"}});
  run(A::historyUpsertMovie, {{"title", "Heat"}, {"providerName", "p"}, {"progressMs", 1000}});

  // Set only after the stores are open and filled, so none of the requests above is caught.
  holdNext->store(true);
  QList<toolkit::Future<QVariant>> waiting;
  // The first is held while being served and two wait behind it; the worker's death must fail all
  // three alike.
  for (int i = 0; i < 3; ++i) waiting.push_back(w.execute(A::settingsGet, {{"key", "theme"}}));
  ASSERT_TRUE(toolkit::testing::run_until([&] { return gate->held(); }));
  // The exception leaves beforeServe, outside the handler's error capture, so it ends the thread
  // and does not become an error reply.
  gate->open(/*throwOnce=*/true);
  for (const auto& request : waiting) EXPECT_EQ(errorOf(request), "NativeWorker stopped: worker crashed");
  EXPECT_FALSE(w.isRunning());
  EXPECT_FALSE(w.storesReady());
  EXPECT_TRUE(log.contains("[NativeWorker] Worker failure: worker crashed"));

  // The next request starts a new worker, which is given the stores again
  // before it serves anything else.
  EXPECT_EQ(run(A::settingsGet, {{"key", "theme"}}), QVariant("dark"));
  EXPECT_TRUE(w.isRunning());
  // The test sent no second initStores; the flag is true again through the reply to the replayed
  // one.
  EXPECT_TRUE(w.storesReady());
  // Reads back what was stored before the crash, which needs the history store that the replayed
  // initHistoryStore opened.
  const QVariantMap movie = run(A::historyGetMovie, {{"title", "Heat"}, {"providerName", "p"}}).toMap();
  EXPECT_EQ(movie.value("progressMs").toLongLong(), 1000);
}

TEST_F(NativeWorkerTest, ErrorRepliesKeepTheWorkerServingAndStoresReadyFollowsTheNamedPaths) {
  NativeWorker& w = makeWorker();
  NativeWorkerPayload withoutSettings = allStores();
  withoutSettings.remove("settingsDbPath");
  EXPECT_EQ(run(A::initStores, withoutSettings), QVariant(true));
  // The open itself succeeded, but the flag also asks for the settings path.
  EXPECT_FALSE(w.storesReady());

  // No settings store has been opened in this worker yet, so the text differs from the one at the
  // end, where a store was opened and then closed.
  EXPECT_EQ(errorOf(w.execute(A::settingsGet, {{"key", "k"}})), "Bad state: Settings store is not open in the worker");
  EXPECT_EQ(errorOf(w.execute(A::initStores, {{"historyDbPath", path("h.sqlite")}})),
            "Bad state: historyDbPath requires contentDbPath");
  // The refused request left the open stores as they were.
  EXPECT_TRUE(run(A::contentListProviders).toList().isEmpty());

  NativeWorkerPayload nullSettings = allStores();
  // The key is present with a null value, which must count like the missing key above.
  nullSettings.insert("settingsDbPath", QVariant());
  run(A::initStores, nullSettings);
  EXPECT_FALSE(w.storesReady());
  // The flag follows the latest successful initStores, so naming all the paths turns it on with
  // the same worker.
  run(A::initStores, allStores());
  EXPECT_TRUE(w.storesReady());
  // A reopen closes what was held: a store whose path is not named refuses.
  run(A::initStores, withoutSettings);
  EXPECT_EQ(errorOf(w.execute(A::settingsGet, {{"key", "k"}})), "Bad state: SettingsStore has been closed");
}

}  // namespace
}  // namespace app
