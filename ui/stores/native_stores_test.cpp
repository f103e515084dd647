// The window's own store holders: opening (once, off the GUI thread, an
// unreadable file renamed aside), routing through a running worker, and the
// guard that refuses direct store work on the marked GUI thread.
#include <QDir>
#include <QFile>
#include <QWidget>

#include "stores/native_content_store.h"
#include "stores/native_epg_store.h"
#include "stores/native_settings_store.h"
#include "ui_support/worker_test_support.h"
#include "window_context/window_context.h"
#include "zenthra/native_catalog_parser.h"

namespace app {
namespace {

using testing::valueOf;
using A = NativeWorkerAction;

// Loads the core before each test; without it the holders' open() answers false.
class NativeStoresTest : public testing::WorkerTest {
 protected:
  void SetUp() override { ASSERT_TRUE(zenthra::NativeCatalogParser::instance().initialize()); }

  // The three holders on one worker, as a window has them.
  struct Holders {
    explicit Holders(NativeWorker& worker) : content(worker), guide(worker), settings(worker) {}
    // Stops at the first failure, so a false answer may leave the later holders unopened.
    bool openAll(const NativeStoresTest& test) {
      return valueOf(content.open(test.path("data/native/catalog_native_v2.sqlite"))) &&
             valueOf(guide.openWithPath(test.path("cache/native/epg_native_v2.sqlite"))) &&
             valueOf(settings.open(test.path("data/native/settings_native_v2.sqlite")));
    }
    NativeContentStore content;
    NativeEpgStore guide;
    NativeSettingsStore settings;
  };
};

// Has no SetUp that loads the core. It stands ahead of the other tests because the parser is one
// shared instance for the whole process.
class HolderWithoutCoreTest : public testing::WorkerTest {};

// The unset dbPath shows that the check for the core comes before the path is stored, and the
// absent file that nothing was touched on disk.
TEST_F(HolderWithoutCoreTest, OpenBeforeTheCoreIsLoadedCreatesNothing) {
  NativeContentStore content(makeWorker());
  const QString contentPath = path("data/native/catalog_native_v2.sqlite");
  EXPECT_FALSE(valueOf(content.open(contentPath)));
  EXPECT_FALSE(content.dbPath.has_value());
  EXPECT_FALSE(QFileInfo::exists(contentPath));
}

TEST_F(NativeStoresTest, OpenHappensOnceAndAnUnreadableGuideFileIsKeptAside) {
  NativeWorker& w = makeWorker();
  NativeContentStore content(w);
  const QString contentPath = path("data/native/catalog_native_v2.sqlite");
  // A path of blanks falls back to the stored path; two opens share one.
  content.dbPath = contentPath;
  auto first = content.open(QStringLiteral("   "));
  // The first open is still pending, so this one joins it and its other path is dropped; dbPath
  // below proves it.
  auto second = content.open(contentPath + "-other");
  EXPECT_TRUE(valueOf(first));
  EXPECT_TRUE(valueOf(second));
  EXPECT_EQ(content.dbPath, contentPath);
  const auto opened = content.store;
  EXPECT_TRUE(valueOf(content.open(contentPath + "-other")));  // already open: not reopened
  EXPECT_EQ(content.store, opened);
  EXPECT_FALSE(QFileInfo::exists(contentPath + "-other"));

  const QString guidePath = path("cache/native/epg_native_v2.sqlite");
  // The folder is made here because the garbage must be in place before the holder opens.
  QDir().mkpath(QFileInfo(guidePath).path());
  {
    QFile garbage(guidePath);
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    // 8192 bytes of 'x' do not begin with the SQLite header. The size also serves as a mark:
    // finding it again below shows that the file set aside is this one and not the new database.
    garbage.write(QByteArray(8192, 'x'));
  }
  NativeEpgStore guide(w);
  EXPECT_TRUE(valueOf(guide.openWithPath(guidePath)));
  ASSERT_TRUE(guide.store);
  const QStringList aside = QDir(QFileInfo(guidePath).path()).entryList({"epg_native_v2.sqlite.corrupt.*"});
  // Asserted, not expected, because aside[0] would be out of range on an empty list.
  ASSERT_EQ(aside.size(), 1);
  EXPECT_EQ(QFileInfo(QFileInfo(guidePath).path() + "/" + aside[0]).size(), 8192);
  EXPECT_TRUE(log.contains("[NativeEpgStore] Invalid database detected. Recreating: " + guidePath));
  EXPECT_TRUE(log.contains("[NativeEpgStore] Opened database at " + guidePath));
  // The recreated file must not be readable by group or others.
  EXPECT_EQ(QFileInfo(guidePath).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
}

// The context hands out one holder and one worker per window, so starting the worker fetched here
// also switches the holders' routing.
TEST_F(NativeStoresTest, TheWindowsHoldersShareTheWindowsWorker) {
  QWidget root;
  toolkit::WindowContext context(&root);
  NativeContentStore& content = NativeContentStore::instance(context);
  EXPECT_EQ(&content, &NativeContentStore::instance(context));
  EXPECT_TRUE(valueOf(content.open(path("data/native/catalog_native_v2.sqlite"))));
  NativeWorker& w = NativeWorker::instance(context);
  EXPECT_EQ(valueOf(w.execute(A::initStores, allStores())), QVariant(true));
  content.syncProviders(R"([{"name":"P","type":"m3u","url":"http://127.0.0.1:1/a.m3u"}])");
  // The settings holder is never opened in this test, and the call still answers with its default.
  EXPECT_EQ(valueOf(NativeSettingsStore::instance(context).getInt("missing", 3)), 3);
  EXPECT_EQ(valueOf(content.getProviderId("P")), 1);
}

// The worker exists but initStores is never sent to it, so each call falls to the direct branch.
TEST_F(NativeStoresTest, DirectCallsOffTheMarkedThreadUseTheHoldersOwnHandles) {
  NativeWorker& w = makeWorker();
  Holders holders(w);
  ASSERT_TRUE(holders.openAll(*this));
  NativeContentStore& content = holders.content;
  NativeEpgStore& guide = holders.guide;
  NativeSettingsStore& settings = holders.settings;

  content.syncProviders(R"([{"name":"O'Brien TV","type":"m3u","url":"http://127.0.0.1:1/a.m3u"}])");
  EXPECT_EQ(valueOf(content.getProviderId("O'Brien TV")), 1);
  // Spliced into the SQL text, this name would make the condition true and match provider 1; -1
  // shows that it is compared as a plain value.
  EXPECT_EQ(valueOf(content.getProviderId("x' OR '1'='1")), -1);
  EXPECT_EQ(valueOf(content.listProviders()).size(), 1);
  EXPECT_EQ(valueOf(content.findSeriesIdByName(1, "None")), std::nullopt);
  // Coverage is asked of the catalogue with the guide holder as argument, so both must be open.
  EXPECT_FALSE(valueOf(content.getEpgDataCoverage(guide)).isEmpty());
  EXPECT_TRUE(guide.getMeta().has_value());
  EXPECT_EQ(guide.prune(), 0);
  valueOf(settings.setInt("port", 6969));
  // The default 1 differs from the stored 6969, so a lost write cannot pass.
  EXPECT_EQ(valueOf(settings.getInt("port", 1)), 6969);
  EXPECT_EQ(valueOf(settings.get("missing", "fallback")), "fallback");
}

TEST_F(NativeStoresTest, GuardRefusesDirectStoreWorkOnTheMarkedGuiThread) {
  NativeWorker& w = makeWorker();
  Holders holders(w);
  ASSERT_TRUE(holders.openAll(*this));
  NativeContentStore& content = holders.content;
  NativeEpgStore& guide = holders.guide;
  NativeSettingsStore& settings = holders.settings;
  // Marked only after opening: the stores are there, so the refusals below come from the guard and
  // not from a null store.
  NativeContentStore::setMainIsolate();
  NativeEpgStore::setMainIsolate();
  NativeSettingsStore::setMainIsolate();
  // With a running worker the guard would not be reached and the refusals below would not occur.
  ASSERT_FALSE(w.isRunning());

  EXPECT_TRUE(valueOf(content.listProviders()).isEmpty());
  EXPECT_EQ(valueOf(content.getProviderId("p")), -1);
  EXPECT_FALSE(guide.getMeta().has_value());
  EXPECT_EQ(valueOf(settings.get("k", "fallback")), "fallback");
  // The default is true so that a plain false could not pass for it.
  EXPECT_TRUE(valueOf(settings.getBool("k", true)));
  const QStringList lines = log.lines();
  // The guard joins the holder's tag, the operation's name and the route hint given to its marker.
  EXPECT_TRUE(lines.contains("[NativeContentStore] listProviders is disallowed on main isolate; route via catalog isolate"));
  EXPECT_TRUE(lines.contains("[NativeEpgStore] getMeta is disallowed on main isolate; route via EPG isolate"));
  EXPECT_TRUE(lines.contains("[NativeSettingsStore] get is disallowed on main isolate; route via NativeWorker"));

  // With the worker running the same calls go through it.
  NativeWorkerPayload stores = allStores();
  // This starts the worker; the thread stays marked, so what succeeds from here on did not go the
  // direct way.
  EXPECT_EQ(run(A::initStores, stores), QVariant(true));
  valueOf(settings.set("theme", "dark"));
  EXPECT_EQ(valueOf(settings.get("theme", "")), "dark");
  EXPECT_EQ(guide.prune(), 0);  // sent, not awaited
  content.syncProviders(R"([{"name":"P","type":"m3u","url":"http://127.0.0.1:1/a.m3u"}])");
  EXPECT_EQ(valueOf(content.getProviderId("P")), 1);
  EXPECT_EQ(valueOf(content.listProviders()).size(), 1);
  EXPECT_FALSE(guide.getMeta().has_value());  // never through the worker
}

}  // namespace
}  // namespace app
