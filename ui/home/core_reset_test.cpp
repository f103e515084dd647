// "Reset App" against the real core: its local server with the management
// API on a loopback port, the content and settings databases on a temporary
// folder, and the web console's sign-in from a peer the server does not trust.
#include "home/core_reset.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "support/event_loop_wait.h"
#include "ui_support/shell_fixture.h"
#include "zenthra/content_store.h"
#include "zenthra/epg_store.h"
#include "zenthra/settings_store.h"
#include "zenthra/sync_engine.h"
#include "zenthra/vod_proxy.h"
#include "zenthra/zenthra.h"

namespace app {
namespace {

struct Answer {
  int status = 0;
  std::string body;
};

// One request as a browser on another machine would send it: a Host that
// does not name this server, so only a console token lets it through.
Answer consoleRequest(uint16_t port, const std::string& method, const std::string& path, const std::string& body,
                      const std::string& token = {}) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  Answer answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return answer;
  }
  std::string request = method + " " + path + " HTTP/1.1\r\nHost: living-room-tv.local\r\nConnection: close\r\n";
  if (!token.empty()) request += "Authorization: Bearer " + token + "\r\n";
  request += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string reply;
  char buffer[4096];
  for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) reply.append(buffer, static_cast<size_t>(n));
  ::close(fd);
  if (reply.size() > 12) answer.status = std::stoi(reply.substr(9, 3));
  const auto split = reply.find("\r\n\r\n");
  if (split != std::string::npos) answer.body = reply.substr(split + 4);
  return answer;
}

std::string signIn(uint16_t port, const std::string& code) {
  const Answer answer = consoleRequest(port, "POST", "/api/auth", "{\"code\":\"" + code + "\"}");
  const QJsonObject reply = QJsonDocument::fromJson(QByteArray::fromStdString(answer.body)).object();
  return reply.value("token").toString().toStdString();
}

class CoreResetTest : public testing::ShellFixture {
 protected:
  void SetUp() override {
    content = std::make_unique<zenthra::ContentStore>(dir.filePath("content.sqlite"));
    epg = std::make_unique<zenthra::EpgStore>(dir.filePath("epg.sqlite"));
    settings = std::make_unique<zenthra::SettingsStore>(dir.filePath("settings.sqlite"));
    engine = zenthra::NativeSyncEngine::open(content.get(), epg.get(), settings.get(), dir.filePath("content.sqlite"));
    ASSERT_TRUE(engine) << zenthra::Zenthra::lastError().toStdString();
    const QString cache = dir.filePath("proxy_cache");
    auto created = zenthra::VodProxy::create(
        cache, zenthra::VodProxy::configuration(cache, dir.filePath("content.sqlite"), "Small", ""));
    ASSERT_TRUE(toolkit::testing::run_until([&] { return created.isReady(); }, 60000));
    ASSERT_TRUE(created.hasValue()) << created.error().message;
    proxy = created.value();
    proxy->registerManagementApi(*content, *epg, settings.get(), *engine);

    reset = std::make_unique<CoreReset>(
        context().rest(), [this] { return content.get(); }, [this] { return settings.get(); },
        [this] { return proxy->url(); });
    core_reset = reset.get();
    ShellFixture::SetUp();
  }
  void TearDown() override {
    ShellFixture::TearDown();
    if (proxy) proxy->dispose();
  }

  QTemporaryDir dir;
  std::unique_ptr<zenthra::ContentStore> content;
  std::unique_ptr<zenthra::EpgStore> epg;
  std::unique_ptr<zenthra::SettingsStore> settings;
  std::shared_ptr<zenthra::SyncEngine> engine;
  std::shared_ptr<zenthra::VodProxy> proxy;
  std::unique_ptr<CoreReset> reset;
};

TEST_F(CoreResetTest, ResetLeavesNoProvidersNoSettingsAndNoConsoleSignIn) {
  content->syncProviders(QJsonArray{
      QJsonObject{{"name", "Living room"}, {"type", "m3u"}, {"url", "http://127.0.0.1:9/list.m3u"}},
      QJsonObject{{"name", "Panel"}, {"type", "xtream"}, {"url", "http://127.0.0.1:9"}, {"username", "u"},
                  {"password", "p"}}});
  content->addFavorite(content->getProviderId("Panel"), "live", 11, "News One", "");
  ASSERT_EQ(content->getFavorites(QString()).size(), 1);
  settings->set("web_server_password", "4321");
  settings->set("webServerPort", "8080");
  const uint16_t port = proxy->port();
  const std::string token = signIn(port, "4321");
  ASSERT_EQ(token.size(), 16u);
  const Answer before = consoleRequest(port, "GET", "/api/v1/providers", "", token);
  ASSERT_EQ(before.status, 200);
  ASSERT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(before.body)).array().size(), 2);

  // A channel playing when the reset starts.
  NativeAppCommunication& player = host.bridge(context());
  player.setMedia(QStringLiteral("http://127.0.0.1:9/live/u/p/11.ts"));
  ASSERT_TRUE(toolkit::testing::run_until([&] { return !host.callsOf("setMedia").empty(); }));

  auto done = shell->resetApp();
  ASSERT_TRUE(toolkit::testing::run_until([&] { return done.isReady(); }));
  ASSERT_TRUE(done.hasValue()) << done.error().message;

  EXPECT_TRUE(content->listProviders().isEmpty());
  EXPECT_TRUE(content->getFavorites(QString()).isEmpty());
  EXPECT_EQ(settings->get("web_server_password", ""), "");
  EXPECT_EQ(settings->getInt("webServerPort", 6969), 6969);
  // The same passcode set again before anyone uses the old token does not
  // revive it: the reset ended the sign-ins at once.
  settings->set("web_server_password", "4321");
  EXPECT_EQ(consoleRequest(port, "GET", "/api/v1/providers", "", token).status, 401);
  const std::string fresh = signIn(port, "4321");
  const Answer after = consoleRequest(port, "GET", "/api/v1/providers", "", fresh);
  EXPECT_EQ(after.status, 200);
  EXPECT_EQ(after.body, "[]");

  // The first-run screen at once, as on a first start.
  EXPECT_EQ(shell->bodyKind(), BodyKind::firstTime);
  // The app's own steps ran after the core's, and playback stopped last.
  EXPECT_EQ(catalog.removals, 1);
  EXPECT_EQ(app_reset.steps, (std::vector<std::string>{"http cache", "globals"}));
  // The host refuses an empty media, so the player is told to stop.
  ASSERT_TRUE(toolkit::testing::run_until([&] { return !host.callsOf("stop").empty(); }));
  EXPECT_EQ(host.calls.back().method, "stop");
  EXPECT_EQ(host.callsOf("setMedia").size(), 1u) << "no empty media, which the host refuses";
  EXPECT_TRUE(player.mediaUrl().isEmpty());
  EXPECT_FALSE(player.playing.value());
}

}  // namespace
}  // namespace app
