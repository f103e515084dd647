// The setup wizard and the server dialogs driven by keys through the
// window's FocusManager on a fake clock, over the real core and its Plex
// fixture pair: the account service on HTTPS (its CA handed to the core
// through the binding) in front of a scripted backend that also answers as
// the media server.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <atomic>

#include "navigator/navigator.h"
#include "overlay/message_bar.h"
#include "overlay/toast_overlay.h"
#include "plex/plex_poc_page.h"
#include "plex/plex_provider_registry.h"
#include "plex/plex_server_dialogs.h"
#include "support/event_loop_wait.h"
#include "support/plex_fixture.h"
#include "support/ui_test_window.h"
#include "ui_support/future_wait.h"
#include "zenthra/zenthra.h"

namespace app {
namespace {

using plex_testing::PlexAccountService;
using testing::awaitValue;
using testing_support::RecordedRequest;
using testing_support::reply;

constexpr const char* kOwnerToken = "fixture-token-owner-5d1";
constexpr const char* kKidToken = "fixture-token-kid-88e";

QStringList* g_lines = nullptr;
void capture(QtMsgType, const QMessageLogContext&, const QString& message) {
  if (g_lines) g_lines->append(message);
}

bool waitFor(const std::function<bool()>& condition, int ms = 20000) {
  return toolkit::testing::run_until(condition, ms);
}

class PlexWizardTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { zenthra::Zenthra::initialize(); }

  void SetUp() override {
    g_lines = &lines;
    previous = qInstallMessageHandler(capture);
    ASSERT_TRUE(window.isActive());
    account = std::make_unique<PlexAccountService>(
        [](const std::string& ca) { zenthra::Zenthra::httpSetCaBundle(QString::fromStdString(ca)); });
    mediaUri = QString::fromStdString(account->origin());
    scriptAccount();
    prefs = Preferences::open(dir.filePath("prefs.json"));
    registry = std::make_unique<PlexProviderRegistry>(prefs);
    plex::SecurePlexTokenStore::Options options;
    options.keyFile = dir.filePath("plex_token").toStdString();
    options.backend = orvel::platform::SecretStore::Backend::keyFileOnly;
    tokens = std::make_shared<plex::SecurePlexTokenStore>(options);
    PlexEnvironment env;
    env.preferences = prefs;
    env.tokenStore = tokens;
    env.registry = registry.get();
    window.context().service<PlexEnvironmentHolder>().environment = env;
    // The home screen's place: the root route is never popped.
    window.context().navigator().push(new QWidget(), toolkit::RouteOptions{});
  }

  void TearDown() override {
    window.context().navigator().popUntil([](toolkit::Route* r) { return !r->navigator()->canPop(); });
    QCoreApplication::processEvents();
    // No copy of a token anywhere but the token store.
    awaitValue(prefs->flush());
    QFile file(prefs->path());
    if (file.open(QIODevice::ReadOnly)) {
      const QByteArray text = file.readAll();
      EXPECT_EQ(text.indexOf(kOwnerToken), -1);
      EXPECT_EQ(text.indexOf(kKidToken), -1);
    }
    for (const QString& line : lines) {
      EXPECT_EQ(line.indexOf(kOwnerToken), -1) << line.toStdString();
      EXPECT_EQ(line.indexOf(kKidToken), -1) << line.toStdString();
    }
    qInstallMessageHandler(previous);
    g_lines = nullptr;
  }

  void scriptAccount() {
    auto& b = account->backend();
    b.answer("/api/v2/pins", 201, R"({"id":4242,"code":"wxyz9"})");
    b.route("/api/v2/pins/4242", [this](const RecordedRequest&) {
      const bool linked = ++polls >= 2;
      return reply(200, linked ? std::string(R"({"authToken":")") + kOwnerToken + "\"}" : R"({"authToken":null})",
                   "application/json");
    });
    b.answer("/api/v2/home/users", 200,
             std::string(R"([{"id":1,"title":"Owner","authToken":")") + kOwnerToken +
                 R"("},{"id":2,"title":"Kid","restricted":true,"authToken":")" + kKidToken + "\"}]");
    b.route("/api/v2/resources", [this](const RecordedRequest&) {
      auto r = reply(200, resources(), "application/json");
      r.delay_ms = holdResources.load();
      return r;
    });
    b.answer("/identity", 200, R"({"MediaContainer":{"machineIdentifier":"srv-1"}})");
    b.answer("/library/sections", 200,
             R"({"MediaContainer":{"Directory":[{"key":"3","title":"Music","type":"artist"},)"
             R"({"key":"1","title":"Films","type":"movie"},{"key":"2","title":"Series","type":"show"}]}})");
    b.answer("/livetv/dvrs", 200, R"({"MediaContainer":{"Dvr":[{"key":"5","uuid":"dvr-1"}]}})");
  }

  // Den: a closed relay on loopback and a local HTTPS connection (the
  // account service's TLS front, which also answers as the media server).
  std::string resources() const {
    std::string list = R"([{"name":"Den","clientIdentifier":"srv-1","provides":"server","connections":[)"
                       R"({"protocol":"http","uri":"http://127.0.0.2:9","local":false,"relay":true},)"
                       R"({"protocol":"https","uri":")" + mediaUri.toStdString() + R"(","local":true}]})";
    if (secondServer) {
      list += R"(,{"name":"Loft","clientIdentifier":"srv-2","provides":"server","connections":[)"
              R"({"protocol":"https","uri":")" + mediaUri.toStdString() + R"(","local":true}]})";
    }
    return list + "]";
  }

  PlexPocPage* page() {
    return window.context().navigator().current()
               ? qobject_cast<PlexPocPage*>(window.context().navigator().current()->content())
               : nullptr;
  }
  // Each label (by object name or text) is as tall as its wrapped text at
  // its width, and each lies below the one before: none is cut or overlaps.
  void expectLinesFit(const QStringList& labels) {
    QApplication::processEvents();
    int bottom = -1;
    for (const QString& key : labels) {
      QLabel* line = page()->findChild<QLabel*>(key);
      for (auto* l : page()->findChildren<QLabel*>())
        if (!line && l->isVisible() && l->text() == key) line = l;
      ASSERT_NE(line, nullptr) << key.toStdString();
      EXPECT_GE(line->height(), line->heightForWidth(line->width())) << key.toStdString() << " is cut";
      const QRect box(line->mapTo(page(), QPoint()), line->size());
      EXPECT_GE(box.top(), bottom) << key.toStdString() << " overlaps the line above";
      bottom = box.bottom();
    }
  }
  QString focused() const {
    QWidget* w = QApplication::focusWidget();
    return w ? w->objectName() : QString();
  }
  // Tab through the page's controls (Qt's order, reached through the
  // FocusManager) until `name` has the focus.
  bool focusTo(const QString& name) {
    for (int i = 0; i < 40 && focused() != name; ++i) window.tap(Qt::Key_Tab);
    return focused() == name;
  }
  bool press(const QString& name) {
    if (!focusTo(name)) return false;
    window.tap(Qt::Key_Return);
    return true;
  }
  template <typename T = QWidget>
  T* find(const QString& name) {
    toolkit::Route* route = window.context().navigator().current();
    return route && route->content() ? route->content()->template findChild<T*>(name) : nullptr;
  }
  bool idle() { return waitFor([this] { return page() && !page()->isBusy() && !page()->isLoadingSections() &&
                                               !page()->isTestingConnection(); }); }

  // Signs in through the PIN: linked at the second poll.
  void signIn() {
    openPlexSetupPage(window.context());
    ASSERT_TRUE(waitFor([this] { return page() && !page()->isInitializing(); }));
    ASSERT_TRUE(press("generatePin"));
    ASSERT_TRUE(waitFor([this] { return page()->pin().has_value() && polls.load() == 1; }));
    window.clock().advance(toolkit::Millis(3000));
    ASSERT_TRUE(waitFor([this] { return page()->isSignedIn() && !page()->servers().isEmpty(); }));
    ASSERT_TRUE(idle());
  }

  QTemporaryDir dir;
  toolkit::testing::UiTestWindow window;
  std::unique_ptr<PlexAccountService> account;
  QString mediaUri;
  std::shared_ptr<Preferences> prefs;
  std::unique_ptr<PlexProviderRegistry> registry;
  std::shared_ptr<plex::SecurePlexTokenStore> tokens;
  std::atomic<int> polls{0};
  std::atomic<int> holdResources{0};
  bool secondServer = false;
  QStringList lines;
  QtMessageHandler previous = nullptr;
};

TEST_F(PlexWizardTest, SignsInPicksTheLocalSecureConnectionAndSavesDefaultCollections) {
  openPlexSetupPage(window.context());
  ASSERT_TRUE(waitFor([this] { return page() && !page()->isInitializing(); }));
  EXPECT_EQ(focused(), "generatePin");
  window.tap(Qt::Key_Return);
  ASSERT_TRUE(waitFor([this] { return page()->pin().has_value() && polls.load() == 1; }));
  EXPECT_EQ(find<QLabel>("userCode")->text(), "WXYZ9");  // the whole code
  EXPECT_FALSE(page()->isSignedIn());

  ASSERT_TRUE(press("copyPin"));
  EXPECT_EQ(QApplication::clipboard()->text(), "WXYZ9");
  EXPECT_EQ(window.context().messageBar().text(), "PIN copied to clipboard");

  window.clock().advance(toolkit::Millis(3000));  // the second poll links
  ASSERT_TRUE(waitFor([this] { return page()->isSignedIn() && !page()->servers().isEmpty(); }));
  ASSERT_TRUE(idle());
  EXPECT_EQ(polls.load(), 2);
  EXPECT_EQ(page()->wizardStep(), 1);
  EXPECT_EQ(awaitValue(tokens->read()), QString(kOwnerToken));
  ASSERT_TRUE(page()->selectedServer().has_value());
  EXPECT_EQ(page()->selectedServer()->clientIdentifier, "srv-1");
  EXPECT_EQ(prefs->getString("plex.connection.srv-1"), mediaUri);  // local and secure, not the relay
  EXPECT_EQ(registry->entries().size(), 1u);
  window.clock().advance(toolkit::Millis(30000));
  EXPECT_EQ(polls.load(), 2);  // the loop ended with the token

  // Back on step 0: the second home user, while the account holds the
  // server list for 3 s; keys are handled meanwhile.
  ASSERT_TRUE(press("back"));
  ASSERT_EQ(page()->wizardStep(), 0);
  EXPECT_EQ(find<QLabel>("tokenStorage")->text(), "Token stored in a private file");
  holdResources = 3000;
  ASSERT_TRUE(press("homeUser1"));
  ASSERT_TRUE(waitFor([this] { return page()->isBusy(); }));
  const QString before = focused();
  window.tap(Qt::Key_Tab);
  EXPECT_NE(focused(), before);
  EXPECT_TRUE(page()->isBusy());  // the request is still held
  ASSERT_TRUE(idle());
  holdResources = 0;
  EXPECT_EQ(awaitValue(tokens->read()), QString(kKidToken));
  EXPECT_EQ(prefs->getString("plex.home.user.name"), "Kid");

  ASSERT_TRUE(press("next"));
  ASSERT_EQ(page()->wizardStep(), 1);
  ASSERT_TRUE(press("next"));  // tests the connections
  ASSERT_TRUE(idle());
  ASSERT_EQ(page()->wizardStep(), 2);
  ASSERT_TRUE(page()->testedConnection().has_value());
  EXPECT_EQ(page()->testedConnection()->uriText(), mediaUri);
  // The step's lines are laid out whole, one below the other.
  expectLinesFit({"connectionOk", "Using: " + mediaUri});
  ASSERT_TRUE(press("next"));  // loads the collections with the defaults
  ASSERT_TRUE(idle());
  ASSERT_EQ(page()->wizardStep(), 3);
  EXPECT_EQ(focused(), "next") << "the collections step starts on its forward action, not on Back";
  QStringList titles;
  for (const auto& s : page()->sections()) titles << s.title;
  EXPECT_EQ(titles, QStringList({"Live TV", "Music", "Films", "Series"}));
  EXPECT_EQ(page()->enabledSectionIds().keys(), QStringList({"1", "2"}));
  ASSERT_TRUE(press("section0"));  // live TV ticked too
  EXPECT_EQ(page()->enabledSectionIds().keys(), QStringList({"1", "2", kPlexLiveTvSectionKey}));
  ASSERT_TRUE(press("next"));
  ASSERT_EQ(page()->wizardStep(), 4);
  expectLinesFit({"Ready to Save!", "3 collection(s) selected"});
  int saves = 0;
  for (auto* b : page()->findChildren<QPushButton*>()) saves += b->isVisible() && b->text().contains("Finish");
  EXPECT_EQ(saves, 1) << "one Save & Finish on the last step";
  EXPECT_EQ(focused(), "saveFinish");
  ASSERT_TRUE(press("saveFinish"));
  ASSERT_TRUE(waitFor([this] { return page() == nullptr; }));
  EXPECT_EQ(window.context().messageBar().text(), "Saved 3 collection(s) for main navigation");
  const auto entry = registry->entryForServerId("srv-1");
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->enabledSections.keys(), QStringList({"1", "2", kPlexLiveTvSectionKey}));
  EXPECT_EQ(entry->enabledSections.value("1"), "Films|movie");
  EXPECT_EQ(entry->enabledSections.value(kPlexLiveTvSectionKey), "Live TV|livetv");
  const QString stored = *prefs->getString(kPlexProvidersKey);
  EXPECT_NE(stored.indexOf("\"serverJson\""), -1);
  EXPECT_EQ(stored.indexOf("accessToken"), -1);
}

TEST_F(PlexWizardTest, AnExpiredPinStopsPollingAndSignOutClearsEverything) {
  openPlexSetupPage(window.context());
  ASSERT_TRUE(waitFor([this] { return page() && !page()->isInitializing(); }));
  account->backend().answer("/api/v2/pins/4242", 200, R"({"authToken":null})");
  ASSERT_TRUE(press("generatePin"));
  ASSERT_TRUE(waitFor([this] { return account->backend().requests_to("/api/v2/pins/4242").size() == 1; }));
  // A tick every 3 s polls, all the ten minutes long (a PIN without expiry
  // once counted as expired when made); the ticks after them poll no more.
  auto polledSoFar = [this] { return account->backend().requests_to("/api/v2/pins/4242").size(); };
  for (size_t tick = 1; tick < 200; ++tick) {
    window.clock().advance(toolkit::Millis(3000));
    ASSERT_TRUE(waitFor([&] { return polledSoFar() == tick + 1; })) << "tick " << tick;
  }
  window.clock().advance(toolkit::Millis(3000));  // the tick on the ten minutes may still poll
  toolkit::testing::run_until([] { return false; }, 300);
  const size_t atExpiry = polledSoFar();
  EXPECT_GE(atExpiry, 200u);
  EXPECT_LE(atExpiry, 201u);
  window.clock().advance(toolkit::Millis(30000));
  toolkit::testing::run_until([] { return false; }, 300);  // room for a poll that should not come
  EXPECT_EQ(polledSoFar(), atExpiry);
  EXPECT_NE(find<QLabel>("validUntil"), nullptr);  // the code stays on screen

  // The PIN is polled by hand still; linked, then signed out.
  scriptAccount();
  polls = 1;
  ASSERT_TRUE(press("pollToken"));
  ASSERT_TRUE(waitFor([this] { return page()->isSignedIn() && !page()->servers().isEmpty(); }));
  ASSERT_TRUE(idle());
  ASSERT_TRUE(press("back"));
  ASSERT_TRUE(press("signOut"));
  ASSERT_TRUE(waitFor([this] { return !page()->isSignedIn() && !page()->isBusy(); }));
  EXPECT_EQ(page()->wizardStep(), 0);
  EXPECT_FALSE(awaitValue(tokens->read()).has_value());
  EXPECT_TRUE(registry->entries().empty());
  EXPECT_FALSE(prefs->containsKey("plex.selected.server"));
  EXPECT_FALSE(QFile::exists(dir.filePath("plex_token")));
}

TEST_F(PlexWizardTest, TicksGoWithTheServerAndALockedPageSelectsOnlyItsServer) {
  secondServer = true;
  signIn();
  ASSERT_TRUE(press("next"));
  ASSERT_TRUE(idle());
  ASSERT_TRUE(press("next"));
  // The sections step loads after the connection test, which may not have
  // begun when the page first looks idle.
  waitFor([this] { return page()->enabledSectionIds().size() == 2; });
  ASSERT_TRUE(idle());
  EXPECT_EQ(page()->enabledSectionIds().keys(), QStringList({"1", "2"}));
  ASSERT_TRUE(press("back"));
  ASSERT_TRUE(press("back"));
  ASSERT_EQ(page()->wizardStep(), 1);
  ASSERT_TRUE(press("server1"));  // Loft: section keys "1", "2" are other collections there
  EXPECT_EQ(page()->selectedServer()->clientIdentifier, "srv-2");
  EXPECT_TRUE(page()->enabledSectionIds().isEmpty());
  window.context().navigator().popUntil([](toolkit::Route* r) { return !r->navigator()->canPop(); });

  // Locked to a server the account does not list: nothing is selected.
  PlexPocPageOptions locked;
  locked.startMode = 2;
  locked.lockedServerId = "srv-gone";
  locked.providerLabel = "Attic";
  openPlexSetupPage(window.context(), locked);
  ASSERT_TRUE(waitFor([this] { return page() && !page()->servers().isEmpty(); }));
  ASSERT_TRUE(idle());
  EXPECT_FALSE(page()->selectedServer().has_value());
  EXPECT_EQ(find<QLabel>("title")->text(), "Attic");
}

TEST_F(PlexWizardTest, AFailedRegistryWriteKeepsThePageOpenWithItsError) {
  signIn();
  ASSERT_TRUE(press("next"));
  ASSERT_TRUE(idle());
  ASSERT_TRUE(press("next"));
  ASSERT_TRUE(idle());
  ASSERT_TRUE(press("next"));
  ASSERT_EQ(page()->wizardStep(), 4);
  QFile::remove(prefs->path());
  ASSERT_TRUE(QDir().mkpath(prefs->path()));  // something that is not a file where the file goes
  ASSERT_TRUE(press("saveFinish"));
  ASSERT_TRUE(waitFor([this] { return window.context().messageBar().text().startsWith("Saving failed: "); }));
  EXPECT_NE(page(), nullptr);
  ASSERT_TRUE(QDir(prefs->path()).removeRecursively());
}

TEST_F(PlexWizardTest, ManagementDialogSavesRemovesAndRefusesAServerNotListed) {
  awaitValue(tokens->write(kOwnerToken));
  plex::PlexServer den;
  den.name = "Den";
  den.clientIdentifier = "srv-1";
  plex::PlexServer gone = den;
  gone.clientIdentifier = "srv-gone";
  gone.name = "Gone";
  awaitValue(registry->syncWithServers({den, gone}));

  // The linked-servers list first; a card opens the dialog.
  showPlexPreviewDialog(window.context());
  ASSERT_TRUE(waitFor([this] { return find<QWidget>("linkedServer0") != nullptr; }));
  ASSERT_TRUE(press("linkedServer0"));  // Den
  // Two home users: the picker comes first, the account's own user preselected.
  ASSERT_TRUE(waitFor([this] { return find<QWidget>("homeUserRow1") != nullptr; }));
  EXPECT_TRUE(find<QPushButton>("homeUserRow0")->text().startsWith(QString::fromUtf8("\u2714 Owner")));
  ASSERT_TRUE(press("Use Selected"));
  ASSERT_TRUE(waitFor([this] { return find<QWidget>("manage_1") != nullptr; }));
  ASSERT_TRUE(press("manage_1"));
  ASSERT_TRUE(press("manage_" + QString(kPlexLiveTvSectionKey)));
  ASSERT_TRUE(press("Save"));
  ASSERT_TRUE(waitFor([this] { return !registry->entryForServerId("srv-1")->enabledSections.isEmpty(); }));
  EXPECT_EQ(registry->entryForServerId("srv-1")->enabledSections.keys(), QStringList({"1", kPlexLiveTvSectionKey}));

  // A server the account no longer lists: nothing is saved under it.
  showPlexServerManagementDialog(window.context(), *registry->entryForServerId("srv-gone"));
  ASSERT_TRUE(waitFor([this] { return find<QWidget>("homeUserRow1") != nullptr; }));
  ASSERT_TRUE(press("Use Selected"));
  ASSERT_TRUE(waitFor([this] { return window.context().toasts().texts().contains(
                                          "Error loading collections: Server not found"); }));
  EXPECT_FALSE(window.context().navigator().canPop());
  EXPECT_TRUE(registry->entryForServerId("srv-gone")->enabledSections.isEmpty());
  EXPECT_FALSE(registry->entryForServerId("srv-gone")->serverJson.has_value());

  // Remove, confirmed.
  auto closed = showPlexServerManagementDialog(window.context(), *registry->entryForServerId("srv-1"));
  ASSERT_TRUE(waitFor([this] { return find<QWidget>("homeUserRow1") != nullptr; }));
  ASSERT_TRUE(press("Use Selected"));
  ASSERT_TRUE(waitFor([this] { return find<QWidget>("removeServer") != nullptr; }));
  ASSERT_TRUE(press("removeServer"));
  ASSERT_TRUE(waitFor([this] { return find<QPushButton>("Remove") != nullptr || focused() == "Remove"; }));
  ASSERT_TRUE(press("Remove"));
  ASSERT_TRUE(testing::awaitReady(closed));
  EXPECT_FALSE(registry->entryForServerId("srv-1").has_value());
}

TEST_F(PlexWizardTest, NothingLinkedOpensTheWizardAtOnce) {
  showPlexPreviewDialog(window.context());
  ASSERT_TRUE(waitFor([this] { return page() != nullptr; }));
}

}  // namespace
}  // namespace app
