// The update check: build-time forms, and the page against a real TLS
// server (nginx on loopback, a throw-away CA given to the core's HTTP
// client), driven by keys on the fake clock.
#include "update/ota_update_dialog.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>

#include "navigator/navigator.h"
#include "navigator/route.h"
#include "testing/event_loop_wait.h"
#include "testing/nginx_server.h"
#include "testing/shell_fixture.h"
#include "zenthra/zenthra.h"

namespace app {
namespace {

QDateTime utc(const char* iso) { return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate).toUTC(); }

TEST(UpdateBuildTime, ReadsTheForms) {
  struct Case {
    const char* text;
    std::optional<QDateTime> instant;
  };
  for (const Case& c : {
           Case{"Sun Jan 18 14:42:20 UTC 2026", utc("2026-01-18T14:42:20Z")},
           Case{"Mon Jan  5 09:03:07 UTC 2026", utc("2026-01-05T09:03:07Z")},
           Case{"Mon Jan 05 09:03:07 UTC 2026", utc("2026-01-05T09:03:07Z")},
           Case{"Mon Jan 5 09:03:07 UTC 2026", utc("2026-01-05T09:03:07Z")},
           // The weekday is not checked against the date.
           Case{"Fri Jan 18 14:42:20 UTC 2026", utc("2026-01-18T14:42:20Z")},
           Case{"  2026-01-19T14:42:20Z \n", utc("2026-01-19T14:42:20Z")},
           Case{"2026-01-19T16:42:20+02:00", utc("2026-01-19T14:42:20Z")},
           Case{"2026-01-19", QDate(2026, 1, 19).startOfDay().toUTC()},
           Case{"1768747340", utc("2026-01-18T14:42:20Z")},
           Case{"1768747340000", utc("2026-01-18T14:42:20Z")},
           Case{"17687473400", std::nullopt},
           Case{"176874734", std::nullopt},
           Case{"Sun Jan 18 14:42:20 CET 2026", std::nullopt},
           Case{"soon", std::nullopt},
           Case{"", std::nullopt},
       }) {
    EXPECT_EQ(parseCustomDateTimeString(c.text), c.instant) << c.text;
  }
}

TEST(UpdateBuildTime, SiteAndChannelPaths) {
  EXPECT_EQ(buildTimeFileUrl("https://updates.test", "beta", 42), "https://updates.test/tv_apk_build_time_beta.txt?cache_bust=42");
  for (const char* other : {"Beta", "stable", "", "beta "}) {
    EXPECT_EQ(buildTimeFileUrl("https://updates.test", other, 7), "https://updates.test/tv_apk_build_time.txt?cache_bust=7")
        << other;
  }
  EXPECT_EQ(updateSiteFrom("https://updates.test/orvel/").base, "https://updates.test/orvel");
  EXPECT_FALSE(updateSiteFrom("").configured());
  EXPECT_TRUE(updateSiteFrom("").error.isEmpty());
  for (const char* refused : {"http://updates.test", "file:///tmp", "https://", "https://u:p@updates.test",
                              "https://updates.test/?x=1", "updates.test"}) {
    const UpdateSite site = updateSiteFrom(refused);
    EXPECT_FALSE(site.configured()) << refused;
    EXPECT_FALSE(site.error.isEmpty()) << refused;
  }
}

constexpr const char* kLocalBuild = "Sun Jan 18 14:42:20 UTC 2026";

class OtaUpdatePageTest : public testing::ShellFixture {
 protected:
  static void SetUpTestSuite() { zenthra::Zenthra::initialize(); }

  void SetUp() override {
    ShellFixture::SetUp();
    ASSERT_TRUE(QDir().mkpath(root()));
    ASSERT_TRUE(QDir().mkpath(dir.filePath("tls")));
    certificates = testing_support::make_test_certificates(dir.filePath("tls").toStdString());
    zenthra::Zenthra::httpSetCaBundle(QString::fromStdString(certificates.ca_file));
    testing_support::NginxOptions options;
    options.root = root().toStdString();
    options.cert_file = certificates.cert_file;
    options.key_file = certificates.key_file;
    nginx = std::make_unique<testing_support::NginxServer>(options);
  }
  void TearDown() override {
    while (navigator().canPop()) navigator().pop();
    settle();
    nginx.reset();
    zenthra::Zenthra::httpSetCaBundle(QString());
    ShellFixture::TearDown();
  }

  QString root() const { return dir.filePath("site"); }
  void serve(const QString& name, const QByteArray& text) {
    QFile file(root() + '/' + name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
  }
  QString site() const {
    QString url = QString::fromStdString(nginx->url("/"));
    url.chop(1);
    return url;
  }

  // The page over the window's own sources, on this site and channel.
  OtaUpdateDialog* open(const QString& siteText, const QString& channel = QString(),
                        const QString& buildTime = kLocalBuild) {
    OtaUpdateSources sources = windowOtaUpdateSources(context());
    sources.site = updateSiteFrom(siteText);
    sources.buildTime = buildTime;
    sources.updateChannel = [channel] { return channel; };
    sources.openSite = [this](const QUrl& url) { opened << url; };
    auto* page = new OtaUpdateDialog(context(), sources);
    navigator().push(page, toolkit::RouteOptions{toolkit::RouteKind::Page, QStringLiteral("/ota_update")});
    EXPECT_TRUE(toolkit::testing::run_until([&] {
      settle();
      return !page->checking();
    }, 30000));
    settle();
    return page;
  }

  QTemporaryDir dir;
  testing_support::TestCertificates certificates;
  std::unique_ptr<testing_support::NginxServer> nginx;
  QList<QUrl> opened;
};

TEST_F(OtaUpdatePageTest, ComparesTheSitesBuildTimeWithThisBuilds) {
  struct Case {
    const char* served;
    const char* title;
    const char* second;  // the body's second line
  };
  for (const Case& c : {
           Case{"Mon Jan 19 14:42:20 UTC 2026\n", "Update Available", "Open the update site to download it."},
           Case{"Sun Jan 18 14:42:20 UTC 2026", "Application Update Check", "Your version: 2026-01-18 14:42:20.000"},
           Case{"1768747340", "Application Update Check", "Your version: 2026-01-18 14:42:20.000"},
           Case{"1768747341000", "Update Available", "Open the update site to download it."},
           Case{"17687473410", "Update Check Failed",
                "Exception: Invalid date format from server. Received: \"17687473410\""},
       }) {
    serve("tv_apk_build_time.txt", c.served);
    OtaUpdateDialog* page = open(site());
    EXPECT_EQ(page->title(), c.title) << c.served;
    ASSERT_GE(page->bodyLines().size(), 2) << c.served;
    EXPECT_EQ(page->bodyLines()[1], c.second) << c.served;
    navigator().pop();
    settle();
  }
  EXPECT_FALSE(globals(context()).isOtaUpdateInProgress.value());
}

TEST_F(OtaUpdatePageTest, BetaReadsItsOwnFileAndAMissingFileIsAnError) {
  serve("tv_apk_build_time.txt", "Sat Jan 17 10:00:00 UTC 2026");
  serve("tv_apk_build_time_beta.txt", "Tue Jan 20 10:00:00 UTC 2026");
  EXPECT_EQ(open(site(), "beta")->title(), "Update Available");
  navigator().pop();
  EXPECT_EQ(open(site(), "Beta")->title(), "Application Update Check");
  navigator().pop();
  QFile::remove(root() + "/tv_apk_build_time.txt");
  OtaUpdateDialog* page = open(site());
  EXPECT_EQ(page->title(), "Update Check Failed");
  ASSERT_TRUE(page->errorMessage());
  EXPECT_TRUE(page->errorMessage()->startsWith("Exception: Failed to load build time: 404"))
      << page->errorMessage()->toStdString();
}

TEST_F(OtaUpdatePageTest, KeysRetryOpenTheSiteAndLeave) {
  // No site: says so, and nothing is fetched.
  OtaUpdateDialog* page = open(QString());
  EXPECT_EQ(page->bodyLines(), (QStringList{"Could not check for updates:", "No update site is configured."}));
  EXPECT_EQ(focused(), "OtaUpdateActionButton");
  key(Qt::Key_Escape);
  EXPECT_EQ(navigator().current()->name(), "/");

  // A failed check is retried by the focused button.
  page = open(site());
  ASSERT_EQ(page->title(), "Update Check Failed");
  EXPECT_EQ(page->actionButton()->text(), "Retry Check");
  serve("tv_apk_build_time.txt", "2026-02-01T00:00:00Z");
  key(Qt::Key_Return);
  ASSERT_TRUE(toolkit::testing::run_until([&] {
    settle();
    return !page->checking();
  }, 30000));
  settle();
  EXPECT_EQ(page->title(), "Update Available");
  EXPECT_EQ(page->bodyLines()[2], "New version build time: " + updateTimeText(utc("2026-02-01T00:00:00Z")));
  EXPECT_EQ(focused(), "OtaUpdateActionButton");
  key(Qt::Key_Return);
  EXPECT_EQ(opened, QList<QUrl>{QUrl(site() + '/')});
  EXPECT_FALSE(globals(context()).isOtaUpdateInProgress.value());
  key(Qt::Key_Escape);
  EXPECT_EQ(navigator().current()->name(), "/");

  // Up to date: the page itself holds the focus; an unreadable own build
  // time offers what the site has.
  page = open(site(), QString(), "Feb 2026");
  EXPECT_EQ(page->title(), "Update Available");
  EXPECT_TRUE(page->bodyLines().contains("Your version build time (unparseable): Feb 2026"));
  navigator().pop();
  serve("tv_apk_build_time.txt", "2025-12-01T00:00:00Z");
  page = open(site());
  EXPECT_EQ(page->title(), "Application Update Check");
  EXPECT_FALSE(page->actionButton()->isVisible());
  EXPECT_NE(focused(), "OtaUpdateActionButton");
  key(Qt::Key_Escape);
  EXPECT_EQ(navigator().current()->name(), "/");
}

// Plain http is refused before anything is asked.
TEST_F(OtaUpdatePageTest, APlainHttpSiteIsRefused) {
  OtaUpdateDialog* page = open("http://127.0.0.1:9");
  EXPECT_EQ(page->title(), "Update Check Failed");
  EXPECT_EQ(page->bodyLines().value(1), "The update site must be an https address: http://127.0.0.1:9");
}

}  // namespace
}  // namespace app
