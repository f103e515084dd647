// The update check and the installer download: build-time forms, and the
// page against a real TLS site (nginx on loopback, a throw-away CA given to
// the core's HTTP client and to the download), driven by keys on the fake
// clock. The desktop's opener is a recording script put first on PATH.
#include "update/ota_update_dialog.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSslCertificate>
#include <QTemporaryDir>

#include "navigator/navigator.h"
#include "navigator/route.h"
#include "support/event_loop_wait.h"
#include "support/nginx_server.h"
#include "ui_support/shell_fixture.h"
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
  const QDateTime at(QDate(2026, 1, 18), QTime(14, 42, 20, 5));
  EXPECT_EQ(installerUrl("https://updates.test", "beta", at), "https://updates.test/tv_beta.exe?time=2026-01-18%2014%3A42%3A20.005");
  EXPECT_EQ(installerDigestUrl("https://updates.test", "Beta", at),
            "https://updates.test/tv.exe.sha256?time=2026-01-18%2014%3A42%3A20.005");
  EXPECT_EQ(updateSiteFrom("https://updates.test/orvel/").base, "https://updates.test/orvel");
  EXPECT_FALSE(updateSiteFrom("").configured());
  EXPECT_TRUE(updateSiteFrom("").error.isEmpty());
  // Plain http only to this machine's loopback.
  for (const char* local : {"http://127.0.0.1:8080", "http://127.8.0.1", "http://localhost:1", "http://[::1]:9"}) {
    EXPECT_TRUE(updateSiteFrom(local).configured()) << local;
  }
  for (const char* refused : {"http://updates.test", "http://10.0.0.1", "http://[::2]", "http://127.0.0.1.example",
                              "file:///tmp", "https://", "https://u:p@updates.test", "https://updates.test/?x=1",
                              "updates.test"}) {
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
    // Slow enough that the page's download state stays on screen a while.
    options.extra_server = "location = /tv.exe { limit_rate 96k; }";
    nginx = std::make_unique<testing_support::NginxServer>(options);

    // The desktop's opener: records its arguments, one call a line.
    ASSERT_TRUE(QDir().mkpath(dir.filePath("bin")));
    QFile opener(dir.filePath("bin/xdg-open"));
    ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
    opener.write("#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + handedOnRecord().toUtf8() + "'\n");
    opener.close();
    opener.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    path = qgetenv("PATH");
    qputenv("PATH", dir.filePath("bin").toUtf8() + ':' + path);
  }
  void TearDown() override {
    while (navigator().canPop()) navigator().pop();
    settle();
    // A download still running belongs to the window; let it end first.
    toolkit::testing::run_until([&] {
      settle();
      return !globals(context()).isOtaUpdateInProgress.value();
    }, 30000);
    nginx.reset();
    zenthra::Zenthra::httpSetCaBundle(QString());
    qputenv("PATH", path);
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
    sources.installer.folder = installerFolder();
    sources.installer.extraCaCertificates = QSslCertificate::fromPath(QString::fromStdString(certificates.ca_file));
    if (installer_max_bytes > 0) sources.installer.maxBytes = installer_max_bytes;
    auto* page = new OtaUpdateDialog(context(), sources);
    navigator().push(page, toolkit::RouteOptions{toolkit::RouteKind::Page, QStringLiteral("/ota_update")});
    EXPECT_TRUE(toolkit::testing::run_until([&] {
      settle();
      return !page->checking();
    }, 30000));
    settle();
    return page;
  }

  QString installerFolder() const { return dir.filePath("cache/update"); }
  qint64 installer_max_bytes = 0;  // the installer's cap, when set
  QString handedOnRecord() const { return dir.filePath("handed-on.txt"); }
  QStringList handedOn() const {
    QFile file(handedOnRecord());
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
  }
  // The installer and the digest file beside it, as the site publishes them.
  void publish(const QString& name, const QByteArray& installer, const QByteArray& digestOf) {
    serve(name, installer);
    serve(name + ".sha256", QCryptographicHash::hash(digestOf, QCryptographicHash::Sha256).toHex() + "  " +
                                name.toUtf8() + '\n');
  }
  static QByteArray debianPackage(int size) {
    QByteArray bytes = "!<arch>\ndebian-binary   1767225600  0     0     100644  4         `\n2.0\n";
    while (bytes.size() < size) bytes += char(QRandomGenerator::global()->bounded(256));
    return bytes;
  }
  // Presses the download button and waits until the download has ended.
  void download(OtaUpdateDialog* page) {
    EXPECT_EQ(focused(), "OtaUpdateActionButton");
    key(Qt::Key_Return);  // a refusal may already have ended it
    EXPECT_TRUE(page->downloadStarted());
    EXPECT_TRUE(toolkit::testing::run_until([&] {
      settle();
      return !globals(context()).isOtaUpdateInProgress.value();
    }, 30000));
    settle();
  }
  QStringList toasts() { return context().toasts().texts(); }

  QTemporaryDir dir;
  testing_support::TestCertificates certificates;
  std::unique_ptr<testing_support::NginxServer> nginx;
  QByteArray path;
};

TEST_F(OtaUpdatePageTest, ComparesTheSitesBuildTimeWithThisBuilds) {
  struct Case {
    const char* served;
    const char* title;
    const char* second;  // the body's second line
  };
  for (const Case& c : {
           Case{"Mon Jan 19 14:42:20 UTC 2026\n", "Update Available", "Ready to download and install."},
           Case{"Sun Jan 18 14:42:20 UTC 2026", "Application Update Check", "Your version: 2026-01-18 14:42:20.000"},
           Case{"1768747340", "Application Update Check", "Your version: 2026-01-18 14:42:20.000"},
           Case{"1768747341000", "Update Available", "Ready to download and install."},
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

TEST_F(OtaUpdatePageTest, KeysRetryAndLeave) {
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
  EXPECT_EQ(page->actionButton()->text(), "Download and Install Update");
  EXPECT_EQ(focused(), "OtaUpdateActionButton");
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

// The good installer is downloaded into the cache folder with progress on
// the page, checked against the site's SHA-256 and handed to the desktop's
// opener; the page cannot be left while it runs, and a second press starts
// nothing.
TEST_F(OtaUpdatePageTest, TheVerifiedInstallerIsHandedToTheDesktop) {
  serve("tv_apk_build_time.txt", "Mon Jan 19 14:42:20 UTC 2026");
  const QByteArray installer = debianPackage(256 * 1024);
  publish("tv.exe", installer, installer);
  OtaUpdateDialog* page = open(site());
  ASSERT_EQ(page->title(), "Update Available");
  EXPECT_EQ(focused(), "OtaUpdateActionButton");
  key(Qt::Key_Return);
  EXPECT_TRUE(globals(context()).isOtaUpdateInProgress.value());
  ASSERT_TRUE(toolkit::testing::run_until([&] {
    settle();
    return page->title() == "Updating...";
  }, 30000));
  EXPECT_TRUE(page->bodyLines().value(0).startsWith("Status: DOWNLOADING (")) << page->bodyLines().value(0).toStdString();
  EXPECT_EQ(page->bodyLines().value(1), "Please keep this screen open while the update downloads.");
  key(Qt::Key_Escape);
  EXPECT_FALSE(navigator().maybePop());
  EXPECT_EQ(navigator().current()->name(), "/ota_update");
  ASSERT_TRUE(toolkit::testing::run_until([&] {
    settle();
    return !globals(context()).isOtaUpdateInProgress.value();
  }, 30000));
  settle();

  const QString saved = installerFolder() + "/orvel-update.deb";
  EXPECT_EQ(handedOn(), QStringList{saved});
  QFile file(saved);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), installer);
  EXPECT_EQ(QDir(installerFolder()).entryList(QDir::Files), QStringList{"orvel-update.deb"});
  EXPECT_EQ(page->title(), "Update Available");
  EXPECT_EQ(page->bodyLines().value(1), "Download started. Waiting for installer...");
  EXPECT_EQ(page->actionButton()->text(), "Download In Progress");
  EXPECT_FALSE(page->actionButton()->isEnabled());
  EXPECT_TRUE(said("OTA update stream done."));
  page->doApkUpdate();
  key(Qt::Key_Return);
  settle();
  EXPECT_FALSE(globals(context()).isOtaUpdateInProgress.value());
  EXPECT_EQ(handedOn().size(), 1);
  key(Qt::Key_Escape);
  EXPECT_EQ(navigator().current()->name(), "/");
}

// An AppImage (here Python's interpreter with the AppImage mark, whose
// start is seen through a sitecustomize module on PYTHONPATH) is made
// executable for its owner and started.
TEST_F(OtaUpdatePageTest, AnAppImageIsMadeExecutableAndStarted) {
  QFile python("/usr/bin/python3");
  ASSERT_TRUE(python.open(QIODevice::ReadOnly));
  QByteArray appImage = python.readAll();
  ASSERT_TRUE(appImage.startsWith("\x7f" "ELF"));
  appImage.replace(8, 3, QByteArray("AI\x02", 3));
  publish("tv_beta.exe", appImage, appImage);
  serve("tv_apk_build_time_beta.txt", "Mon Jan 19 14:42:20 UTC 2026");
  ASSERT_TRUE(QDir().mkpath(dir.filePath("py")));
  const QString started = dir.filePath("appimage-started.txt");
  QFile hook(dir.filePath("py/sitecustomize.py"));
  ASSERT_TRUE(hook.open(QIODevice::WriteOnly));
  // It ends there: nothing reads the interpreter's input.
  hook.write("import os, sys\nwith open(" + ('"' + started + '"').toUtf8() +
             ", 'w') as f:\n    f.write(sys.executable)\nos._exit(0)\n");
  hook.close();
  const QByteArray pythonPath = qgetenv("PYTHONPATH");
  qputenv("PYTHONPATH", dir.filePath("py").toUtf8());

  OtaUpdateDialog* page = open(site(), "beta");
  ASSERT_EQ(page->title(), "Update Available");
  download(page);
  const QString saved = installerFolder() + "/orvel-update.AppImage";
  EXPECT_TRUE(toolkit::testing::run_until([&] { return QFile::exists(started); }, 30000));
  qputenv("PYTHONPATH", pythonPath);
  QFile record(started);
  ASSERT_TRUE(record.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(record.readAll()), saved);
  EXPECT_TRUE(QFile::permissions(saved) & QFileDevice::ExeOwner);
  EXPECT_FALSE(QFile::permissions(saved) & QFileDevice::ExeOther);
  EXPECT_TRUE(handedOn().isEmpty()) << "an AppImage is not opened, it is run";
  EXPECT_EQ(page->title(), "Update Available");
}

// An installer that is not the one the site's SHA-256 names, a digest that
// is missing or unreadable, or a file that is no installer: deleted, never
// handed on, and the page and a toast say why.
TEST_F(OtaUpdatePageTest, AnInstallerThatDoesNotVerifyIsRefused) {
  serve("tv_apk_build_time_beta.txt", "Mon Jan 19 14:42:20 UTC 2026");
  const QByteArray good = debianPackage(64 * 1024);
  QByteArray tampered = good;
  tampered[40000] = char(tampered[40000] ^ 0x20);
  struct Case {
    const char* what;
    QByteArray installer;
    std::optional<QByteArray> digestOf;  // none: no digest file
    QByteArray digestText;               // instead of a digest, when set
    QString error;
    qint64 maxBytes = 0;  // the download's cap, when set
  };
  for (const Case& c : {
           Case{"tampered", tampered, good, {},
                "The downloaded installer does not match the SHA-256 the update site publishes."},
           Case{"no digest", good, std::nullopt, {},
                "The installer's SHA-256 could not be read: 404 "},
           Case{"unreadable digest", good, std::nullopt, "not a digest\n",
                "The update site's SHA-256 for the installer is not readable."},
           Case{"no installer", QByteArray("#!/bin/sh\necho hi\n"), QByteArray("#!/bin/sh\necho hi\n"), {},
                "The installer is neither a Debian package nor an AppImage."},
           // An answer that goes on past the cap is cut off and nothing of it kept.
           Case{"endless", good, good, {}, "The installer could not be downloaded: it is larger than 32 kB",
                32 * 1024},
       }) {
    SCOPED_TRACE(c.what);
    installer_max_bytes = c.maxBytes;
    QFile::remove(root() + "/tv_beta.exe.sha256");
    if (c.digestOf) {
      publish("tv_beta.exe", c.installer, *c.digestOf);
    } else {
      serve("tv_beta.exe", c.installer);
      if (!c.digestText.isEmpty()) serve("tv_beta.exe.sha256", c.digestText);
    }
    OtaUpdateDialog* page = open(site(), "beta");
    ASSERT_EQ(page->title(), "Update Available");
    download(page);
    EXPECT_EQ(page->title(), "Update Check Failed");
    ASSERT_EQ(page->bodyLines().size(), 2);
    EXPECT_TRUE(page->bodyLines()[1].startsWith("Update execution error: " + c.error))
        << page->bodyLines()[1].toStdString();
    EXPECT_TRUE(toasts().contains("Failed to make OTA update. Details: " + page->bodyLines()[1].mid(24)))
        << toasts().join("|").toStdString();
    EXPECT_EQ(page->actionButton()->text(), "Retry Check");
    EXPECT_TRUE(handedOn().isEmpty());
    EXPECT_EQ(QDir(installerFolder()).entryList(QDir::Files), QStringList{});
    navigator().pop();
    settle();
  }
}

// Plain http to another machine is refused before anything is asked.
TEST_F(OtaUpdatePageTest, APlainHttpSiteIsRefused) {
  OtaUpdateDialog* page = open("http://192.0.2.1:9");
  EXPECT_EQ(page->title(), "Update Check Failed");
  EXPECT_EQ(page->bodyLines().value(1), "The update site must be an https address: http://192.0.2.1:9");
}

}  // namespace
}  // namespace app
