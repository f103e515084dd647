// The Plex service's choice of a connection: the rule over scripted timings
// (loopback cannot stand for LAN, remote and relay addresses), and the UI's
// own identity probe against a loopback server.
#include "plex/plex_service.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>

#include "plex/plex_provider_registry.h"
#include "support/loopback_http_server.h"
#include "ui_support/future_wait.h"

namespace app {
namespace {

using plex::PlexConnection;
using testing::awaitValue;

// Exercises the Plex service without a Plex server. The helpers build connections from plain
// addresses, whose local and relay flags stay false unless a test sets them, and stand in for the
// token store and the network prober. The fixture then assembles an environment from these, a
// preference file in a temporary directory and a fake clock, and bootstraps services over it.
// Results come back as futures, which the tests wait for, except where they check what holds while
// one is still pending.
PlexConnection connection(const QString& uri, bool local = false, bool relay = false) {
  PlexConnection c;
  c.uri = QUrl(uri);
  c.protocol = c.uri.scheme();
  c.local = local;
  c.relay = relay;
  return c;
}

const QString kLocal = "http://192.168.1.5:32400";
const QString kRemote = "https://remote.example:32400";
const QString kRelay = "https://1-2-3-4.abc123.plex.direct:32400";

class MemoryTokenStore : public plex::PlexTokenStore {
 public:
  // Public so that a test can set a token or look at it directly, without going through the
  // futures.
  std::optional<QString> token;
  plex::Future<std::optional<QString>> read() override { return plex::Future<std::optional<QString>>::ready(token); }
  plex::Future<plex::Done> write(const QString& t) override {
    // An empty token is stored as none, which is what lets clear() be a write of an empty string.
    token = t.isEmpty() ? std::nullopt : std::optional<QString>(t);
    return plex::Future<plex::Done>::ready({});
  }
  plex::Future<plex::Done> clear() override { return write({}); }
};

// Answers each URI with its scripted time; unscripted URIs fail.
class ScriptedProber : public PlexConnectionProber {
 public:
  std::map<QString, int64_t> times;
  // Addresses in the order they were asked for, failures included, so a test can count probes as
  // well as results.
  QStringList probed;
  plex::Future<std::optional<int64_t>> probe(const PlexConnection& c, const std::optional<QString>&) override {
    probed << c.uriText();
    auto found = times.find(c.uriText());
    return plex::Future<std::optional<int64_t>>::ready(found == times.end() ? std::nullopt
                                                                            : std::optional<int64_t>(found->second));
  }
};

TEST(PlexConnectionChoice, PrefersLocalThenRemoteWithinTwoHundredMilliseconds) {
  using Timed = PlexService::Timed;
  // The gap to the fastest result decides. A LAN address at 279 ms against 80 ms is 199 behind and
  // still wins; at 280 it is 200 behind and loses. With 500, 400 and 100 ms, both the local and
  // the remote address are too far behind, so the relay is taken.
  const struct {
    std::vector<std::pair<QString, int64_t>> timings;
    QString chosen;
  } cases[] = {
      {{{kLocal, 250}, {kRemote, 80}}, kLocal},
      {{{kLocal, 280}, {kRemote, 80}}, kRemote},
      {{{kLocal, 279}, {kRemote, 80}}, kLocal},
      {{{kRelay, 300}, {kRemote, 90}}, kRemote},
      {{{kLocal, 500}, {kRemote, 400}, {kRelay, 100}}, kRelay},
      {{{"http://110.1.2.3:32400", 50}, {kLocal, 400}}, "http://110.1.2.3:32400"},  // not a private range
      {{{"http://my10.example:32400", 10}, {kRelay, 500}}, "http://my10.example:32400"},
  };
  for (const auto& c : cases) {
    QList<Timed> results;
    // The connections carry no local or relay flag here, so the preference for kLocal in the first
    // row has to come from the address itself.
    for (const auto& [uri, ms] : c.timings) results.append({connection(uri), ms});
    const auto chosen = PlexService::chooseConnection(results);
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(chosen->connection.uriText(), c.chosen) << c.chosen.toStdString();
  }
  EXPECT_FALSE(PlexService::chooseConnection({}).has_value());
}

class PlexServiceTest : public ::testing::Test {
 protected:
  std::shared_ptr<PlexService> makeService() {
    // Each call opens the same path again, and env keeps the handle opened last. Tests that make
    // two services rely on one seeing what the other saved.
    env.preferences = Preferences::open(dir.filePath("prefs.json"));
    env.tokenStore = tokens;
    env.makeProber = [this](toolkit::Clock& c) -> std::shared_ptr<PlexConnectionProber> {
      // Looked up when the factory is called, so a test that wants scripted timings must set this
      // before makeService.
      if (scripted) return scripted;
      return std::make_shared<HttpConnectionProber>(c);
    };
    return awaitValue(PlexService::bootstrap(env, clock));
  }

  // Declared first and therefore destroyed last: the directory goes away after env has let go of
  // its preferences.
  QTemporaryDir dir;
  toolkit::FakeClock clock;
  std::shared_ptr<MemoryTokenStore> tokens = std::make_shared<MemoryTokenStore>();
  std::shared_ptr<ScriptedProber> scripted;
  PlexEnvironment env;
};

TEST_F(PlexServiceTest, OwnTestsRunForEveryConnectionAndDropFailures) {
  scripted = std::make_shared<ScriptedProber>();
  // The relay address has no time and so counts as failed. Of the other two, the local one is 170
  // ms behind, within the margin, and is chosen.
  scripted->times = {{kLocal, 250}, {kRemote, 80}};
  auto service = makeService();
  const QList<PlexConnection> all{connection(kRelay, false, true), connection(kLocal, true), connection(kRemote)};
  EXPECT_EQ(awaitValue(service->findFastestConnection(all))->uriText(), kLocal);
  EXPECT_EQ(scripted->probed.size(), 3);
  // With no times left all three probes fail, which brings the count to six and leaves nothing to
  // choose.
  scripted->times.clear();
  EXPECT_FALSE(awaitValue(service->findFastestConnection(all)).has_value());
  service->dispose();
  EXPECT_FALSE(awaitValue(service->findFastestConnection(all)).has_value());
  EXPECT_EQ(scripted->probed.size(), 6);  // none after dispose
}

TEST_F(PlexServiceTest, IdentityProbeOnLoopbackTimesOutAfterFiveSecondsAndCountsOnly200) {
  // These are declared ahead of the servers because the stalled handler refers to them and they
  // must outlive it.
  std::mutex mutex;
  std::condition_variable released;
  bool release = false;
  std::atomic<int> held{0};
  testing_support::LoopbackHttpServer ok([](const testing_support::RecordedRequest&) {
    return testing_support::reply(200, "{}", "application/json");
  });
  testing_support::LoopbackHttpServer refused([](const testing_support::RecordedRequest&) {
    return testing_support::reply(401, "{}", "application/json");
  });
  testing_support::LoopbackHttpServer stalled([&](const testing_support::RecordedRequest&) {
    ++held;
    std::unique_lock<std::mutex> lock(mutex);
    // The wait ends by itself after eight real seconds, so a failed assertion further down cannot
    // leave the handler blocked for good.
    released.wait_for(lock, std::chrono::seconds(8), [&] { return release; });
    return testing_support::reply(200, "{}", "application/json");
  });
  tokens->token = "fixture-secret-token";
  auto service = makeService();
  HttpConnectionProber prober(clock);
  const auto url = [](const testing_support::LoopbackHttpServer& s) {
    return QStringLiteral("http://127.0.0.1:%1").arg(s.port());
  };
  EXPECT_TRUE(awaitValue(prober.probe(connection(url(ok)), tokens->token)).has_value());
  const auto sent = ok.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].target, "/identity");
  EXPECT_EQ(sent[0].headers.at("accept"), "application/json");
  EXPECT_EQ(sent[0].headers.at("x-plex-token"), "fixture-secret-token");  // loopback counts as local
  EXPECT_FALSE(awaitValue(prober.probe(connection(url(refused)), tokens->token)).has_value());

  auto pending = prober.probe(connection(url(stalled)), tokens->token);
  // The request has to be held by the server before the clock moves; otherwise the timeout would
  // not be tested against a connection that is open and silent.
  ASSERT_TRUE(toolkit::testing::run_until([&] { return held.load() == 1; }, 10000));
  clock.advance(toolkit::Millis(4999));
  // Gives an early timeout the chance to be delivered, so that the check below would catch it.
  QCoreApplication::processEvents();
  EXPECT_FALSE(pending.isReady());
  // This brings the fake time to 5000 ms exactly, while the server still holds its reply.
  clock.advance(toolkit::Millis(1));
  EXPECT_FALSE(awaitValue(pending).has_value());
  {
    std::lock_guard<std::mutex> lock(mutex);
    release = true;
  }
  // Lets the held handler return at once instead of sitting out its eight seconds.
  released.notify_all();
}

TEST_F(PlexServiceTest, IdentityPreferencesAndPlaybackContext) {
  auto first = makeService();
  auto second = makeService();
  EXPECT_EQ(first->headers().clientIdentifier, second->headers().clientIdentifier);
  EXPECT_EQ(first->headers().clientIdentifier.size(), 36);
  EXPECT_EQ(PlexService::humanizePlatform("macOS"), "Mac");
  EXPECT_EQ(PlexService::humanizePlatform("tvOS"), "Apple TV");
  // A name without a special form just gets a capital first letter.
  EXPECT_EQ(PlexService::humanizePlatform("freebsd"), "Freebsd");
  EXPECT_EQ(PlexService::humanizePlatform(""), "Unknown");
  const PlexServiceOptions standard = PlexServiceOptions::standard();
  EXPECT_EQ(standard.platformName, "linux");
  EXPECT_FALSE(standard.deviceName.isEmpty());

  awaitValue(first->saveServerConnection("s", kLocal));
  EXPECT_EQ(second->getSavedConnectionUri("s"), kLocal);
  // Saving an empty address amounts to forgetting the saved one: it reads back as none, not as an
  // empty string.
  awaitValue(first->saveServerConnection("s", ""));
  EXPECT_FALSE(second->getSavedConnectionUri("s").has_value());

  plex::PlexHomeUser user;
  user.title = "Kid";
  awaitValue(first->applyHomeUser(user));  // no token: only the name
  EXPECT_EQ(second->getSelectedHomeUserName(), "Kid");
  EXPECT_FALSE(tokens->token.has_value());

  // The stored server is not valid JSON while the rating key is present. Loading must then give no
  // context at all, not one with a blank server.
  awaitValue(env.preferences->setString("plex.playback.server", "{broken"));
  awaitValue(env.preferences->setString("plex.playback.rating", "7"));
  EXPECT_FALSE(first->loadLastPlaybackContext().has_value());
}

// "Play Now" and the end's advance read the context whenever the user acts,
// which may be before the start's save has reached the file.
TEST_F(PlexServiceTest, ASavedPlaybackContextReadsBackWholeBeforeItsFileIsWritten) {
  auto service = makeService();
  plex::PlexServer den;
  den.name = "Den";
  den.clientIdentifier = "srv-1";
  den.connections = {connection(kLocal, true)};
  plex::PlexServer attic;
  attic.name = "Attic";
  attic.clientIdentifier = "srv-2";
  attic.connections = {connection(kRemote)};
  struct Saved {
    plex::PlexServer server;
    QString ratingKey;
    int64_t durationMs, positionMs;
  };
  // The first on an empty store, then another server's episode over it.
  for (const Saved& s : {Saved{den, "2101", 60000, 0}, Saved{attic, "3302", 45000, 1200}}) {
    // The future is kept and awaited only after the checks, so the read below does not depend on
    // the write having finished.
    auto written = service->saveLastPlaybackContext(s.server, s.ratingKey, s.durationMs, s.positionMs);
    const auto read = service->loadLastPlaybackContext();
    ASSERT_TRUE(read.has_value()) << s.ratingKey.toStdString();
    EXPECT_EQ(read->server.clientIdentifier, s.server.clientIdentifier);
    // value(0) yields a default connection for an empty list, so a lost connection shows up as a
    // failed comparison and not as an out-of-range access.
    EXPECT_EQ(read->server.connections.value(0).uriText(), s.server.connections[0].uriText());
    EXPECT_EQ(read->ratingKey, s.ratingKey);
    EXPECT_EQ(read->durationMs, s.durationMs);
    EXPECT_EQ(read->positionMs, s.positionMs);
    // Finishes this write before the next pass saves another context over it.
    awaitValue(written);
  }
}

}  // namespace
}  // namespace app
