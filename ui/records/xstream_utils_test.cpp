// Xtream URLs and the panel account test, through the real core; the panel
// is a loopback stub.
#include "records/xstream_utils.h"

#include <gtest/gtest.h>

#include "support/event_loop_wait.h"
#include "support/loopback_http_server.h"
#include "zenthra/zenthra.h"

namespace app::catalog {
namespace {

// The default account lets the URL cases vary only the server.
ProviderDetails panel(const QString& url, const QString& user = "user", const QString& password = "pass") {
  ProviderDetails d;
  d.name = "P";
  d.url = url;
  d.username = user;
  d.password = password;
  return d;
}

// Leaves the link empty, so buildStreamUrl has to go through the core instead of returning early.
XStream item(const QString& id, const QString& type, const QString& extension = "mp4") {
  XStream s;
  s.streamId = id;
  s.streamType = type;
  s.containerExtension = extension;
  return s;
}

class XStreamUtilsTest : public ::testing::Test {
 protected:
  // Runs before each test of this fixture, because the URL builders and the account request call
  // into the core.
  void SetUp() override { zenthra::Zenthra::ensureInitialized(); }
};

TEST_F(XStreamUtilsTest, ItemUrls) {
  // One row per rule. EXPECT_EQ lets the remaining rows run after a mismatch, and the label tells
  // which row failed.
  struct Case {
    const char* what;
    QString server;
    XStream stream;
    QString expected;
  } cases[] = {
      {"movie", "http://panel.test:8080", item("42", "movie"), "http://panel.test:8080/movie/user/pass/42.mp4"},
      {"empty type is a movie", "http://panel.test", item("42", ""), "http://panel.test/movie/user/pass/42.mp4"},
      {"Series in any case", "http://panel.test/", item("7", "Series", "mkv"), "http://panel.test/series/user/pass/7.mkv"},
      {"id that is not a number", "http://panel.test", item("abc", "movie"), "http://panel.test/movie/user/pass/0.mp4"},
      {"player_api.php dropped", "http://panel.test/player_api.php", item("1", "movie"),
       "http://panel.test/movie/user/pass/1.mp4"},
      {"xmltv.php dropped", "http://panel.test/xmltv.php", item("1", "movie"), "http://panel.test/movie/user/pass/1.mp4"},
  };
  for (const Case& c : cases) EXPECT_EQ(XStreamUtils::buildStreamUrl(panel(c.server), c.stream), c.expected) << c.what;

  // The id and type alone would give /movie/user/pass/1.mp4 on the panel; the link must win over
  // both.
  XStream linked = item("1", "movie");
  linked.link = "http://cdn.test/film.mp4";
  EXPECT_EQ(XStreamUtils::buildStreamUrl(panel("http://panel.test"), linked), "http://cdn.test/film.mp4");
}

TEST_F(XStreamUtilsTest, SeriesBaseEncodesTheAccount) {
  // The surrounding blanks, the newline and both trailing slashes must go. In the account, the
  // space becomes %20, & becomes %26, the slash %2F, and ö its two UTF-8 bytes, %C3%B6.
  EXPECT_EQ(XStreamUtils::getStreamURLBase(panel("  http://panel.test//\n", "my user", "p&ss/wörd")),
            "http://panel.test/series/my%20user/p%26ss%2Fw%C3%B6rd");
  // Only the space may change; the other marks are the ones encodeURIComponent leaves alone.
  EXPECT_EQ(encodeUriComponent("a-b_c.d!e~f*g'h(i)j k"), "a-b_c.d!e~f*g'h(i)j%20k");
}

TEST_F(XStreamUtilsTest, AccountTestAgainstAPanel) {
  // The stub picks its reply by the user name in the request target, so each account below stands
  // for one kind of panel answer.
  testing_support::LoopbackHttpServer server([](const testing_support::RecordedRequest& request) {
    if (request.target.find("username=good") != std::string::npos)
      return testing_support::reply(200, R"({"user_info":{"auth":1},"server_info":{}})", "application/json");
    if (request.target.find("username=denied") != std::string::npos)
      return testing_support::reply(401, R"({"user_info":{"auth":0}})", "application/json");
    if (request.target.find("username=expired") != std::string::npos)
      return testing_support::reply(200, R"({"user_info":{"auth":"0"}})", "application/json");
    if (request.target.find("username=closed") != std::string::npos)
      return testing_support::reply(200, R"({"user_info":{"auth":0,"message":"Your line has been closed"}})",
                                    "application/json");
    // Valid JSON under status 200, but not an object, to reach the payload type message.
    if (request.target.find("username=list") != std::string::npos)
      return testing_support::reply(200, "[1,2]", "application/json");
    // Reached by the "bad" account, whose name matches none of the branches above.
    return testing_support::reply(404, "no");
  });
  // The port is known only once the server exists, so the URL is built after it.
  const QString url = QStringLiteral("http://127.0.0.1:%1").arg(server.port());
  // The answer arrives later, so this waits for the future before reading it. A failed future
  // gives "<failed>", which cannot be mistaken for the empty text of success.
  auto run = [](const toolkit::Future<QString>& f) {
    EXPECT_TRUE(toolkit::testing::run_until([&] { return f.isReady(); }, 30000));
    return f.hasValue() ? f.value() : QStringLiteral("<failed>");
  };
  EXPECT_EQ(run(XStreamUtils::testProviderWorking(panel(url, "good"))), "");
  EXPECT_EQ(run(XStreamUtils::testProviderWorking(panel(url, "list"))),
            "Unexpected provider basics payload type: List");
  // Asks only for some message, which keeps the check independent of how the core words a 404.
  EXPECT_FALSE(run(XStreamUtils::testProviderWorking(panel(url, "bad"))).isEmpty());
  // A refused account is a JSON object too: it must not read as verified.
  for (const char* refused : {"denied", "expired"}) {
    // One account is refused with the number 0 under 401, the other with the text "0" under 200;
    // both must give the same sentence. The provider name is set because that sentence quotes it.
    ProviderDetails details = panel(url, refused);
    details.name = "Evening Panel";
    EXPECT_EQ(run(XStreamUtils::testProviderWorking(details)), "Wrong user name or password for Evening Panel")
        << refused;
  }
  // The panel's own message replaces the standard sentence, although "auth" is 0 here too.
  EXPECT_EQ(run(XStreamUtils::testProviderWorking(panel(url, "closed"))), "Your line has been closed");
}

// Needs no core, hence no fixture: messageForError works on the text alone.
TEST(XStreamUtilsMessageTest, StatusTextsBecomeAdvice) {
  // The code sits inside a longer text, and the whole text is replaced, not just the matching
  // part.
  EXPECT_EQ(XStreamUtils::messageForError("HttpException: Invalid statusCode: 511, uri = x"),
            "Invalid username or password, authentication failed.");
  EXPECT_EQ(XStreamUtils::messageForError("Invalid statusCode: 404"),
            "Invalid URL - Not Found 404 error, check your URL.");
  EXPECT_EQ(XStreamUtils::messageForError("Connection refused"), "Connection refused");
}

}  // namespace
}  // namespace app::catalog
