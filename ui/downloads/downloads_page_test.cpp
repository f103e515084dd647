// The downloads page: its figures as one table, then the page on a test
// window with keys through the FocusManager on the fake clock, over the
// core's real download manager fetching from a loopback server.
#include "downloads/downloads_page.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>

#include "catalog/catalog_service.h"
#include "catalog/catalog_window.h"
#include "downloads/download_manager.h"
#include "downloads/downloads_texts.h"
#include "support/event_loop_wait.h"
#include "ui_support/catalog_stub_server.h"
#include "ui_support/shell_fixture.h"
#include "utils/preferences.h"
#include "zenthra/zenthra.h"

namespace app {
namespace {

// The id is a hash of bytes held, speed and status, with the total left out: two items that differ
// only in their total share an id.
DownloadItem item(DownloadStatus status, std::optional<int64_t> total, int64_t done, double speed) {
  DownloadItem d;
  d.id = QString::number(qHash(QString::number(done) + QString::number(speed) + toString(status)));
  d.status = status;
  d.bytesTotal = total;
  d.bytesDownloaded = done;
  d.speedBps = speed;
  return d;
}

TEST(DownloadsPageTexts, QueueLabelsRemainingTimesAndProgress) {
  using namespace downloads_page;
  // Leaves 1,500,000 bytes at 500,000 a second, which is 3 s. With the paused item's 6,000,000
  // bytes it makes 7,500,000, which is 15 s at the same speed.
  const auto running = item(DownloadStatus::downloading, 3'000'000, 1'500'000, 500'000);
  const auto paused = item(DownloadStatus::paused, 6'000'000, 0, 0);
  const auto sizeless = item(DownloadStatus::queued, std::nullopt, 0, 0);
  struct Case {
    const char* name;
    QList<DownloadItem> queue;
    std::optional<double> speed;
    // An absent value expects no figure at all, which differs from "00:00".
    std::optional<QString> current, all;
  };
  // The speed comes from the first downloader that moves, the remaining times from the first
  // downloader even when it stands still. So the idle case has a speed of 1,000,000 but no times.
  // With 5000 bytes held of 1000, the remainder is cut to 0: the current item shows "00:00", while
  // the whole queue has nothing left to time.
  const std::vector<Case> cases = {
      {"empty", {}, std::nullopt, std::nullopt, std::nullopt},
      {"one running", {running}, 500'000, "00:03", "00:03"},
      {"plus a paused one", {running, paused}, 500'000, "00:03", "00:15"},
      {"plus one without size", {running, paused, sizeless}, 500'000, "00:03", std::nullopt},
      {"first downloader idle",
       {item(DownloadStatus::downloading, 3'000'000, 0, 0), item(DownloadStatus::downloading, 3'000'000, 0, 1'000'000)},
       1'000'000, std::nullopt, std::nullopt},
      {"more held than the size", {item(DownloadStatus::downloading, 1000, 5000, 10)}, 10, "00:00", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(currentQueueSpeed(c.queue), c.speed) << c.name;
    EXPECT_EQ(currentDownloadEta(c.queue), c.current) << c.name;
    EXPECT_EQ(allDownloadsEta(c.queue), c.all) << c.name;
  }
  // 90,061 is 86,400 + 3,600 + 60 + 1: one of each unit, with the days not padded.
  EXPECT_EQ(secondsText(90'061), "1:01:01:01");
  EXPECT_EQ(secondsText(3'725), "01:02:05");
  EXPECT_EQ(secondsText(75), "01:15");
  EXPECT_EQ(secondsText(2.5), "00:03");  // halves away from zero

  // Queue card figures.
  const auto card = item(DownloadStatus::downloading, 3'000'000, 1'275'000, 250'000);
  EXPECT_EQ(percentText(*progressFraction(card)), "42.5%");
  const QString bullet = QString::fromUtf8(" \u2022 ");
  EXPECT_EQ(statusDetails(card), DownloadManager::formatBytes(1'275'000) + bullet + "of " +
                                     DownloadManager::formatBytes(3'000'000) + bullet +
                                     DownloadManager::formatSpeed(250'000));
  // Without a total and without speed no part is left to join.
  EXPECT_EQ(statusDetails(item(DownloadStatus::paused, std::nullopt, 10, 0)), "");
  EXPECT_EQ(percentText(*progressFraction(item(DownloadStatus::paused, 100, 300, 0))), "100.0%");
  // A total of 0 counts as unknown, so there is no division by zero.
  EXPECT_FALSE(progressFraction(item(DownloadStatus::paused, 0, 30, 0)));
  EXPECT_EQ(statusChip(DownloadStatus::paused), "PAUSED");

  // Completed sizes: a missing total counts the bytes held.
  EXPECT_FALSE(totalDownloadedBytes({}));
  EXPECT_EQ(totalDownloadedBytes({item(DownloadStatus::completed, 1'000'000, 1'000'000, 0),
                                  item(DownloadStatus::completed, std::nullopt, 1'000'000, 1)}),
            2'000'000);
}

// Gives each test its own temporary folder, loopback server and download manager. The manager
// fetches over real HTTP while the page's timers run on the fake clock, so tests wait with
// waitFor, which moves both on.
class DownloadsPageTest : public testing::ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    ASSERT_TRUE(dir.isValid());
    zenthra::Zenthra::ensureInitialized();
    // Preferences live in the temporary folder, so the limit changed by the stepper test does not
    // reach another test.
    globals(context()).prefs = Preferences::open(dir.filePath("prefs.json"));
    media = std::string(600 * 1024, 'v');
    {
      QFile file(dir.filePath("movie.mp4"));
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(media.data(), static_cast<qint64>(media.size()));
    }
    // The handler and the test body both use `ranges`, hence the lock. A request without a Range
    // header is recorded as an empty string, so that there is one entry per request.
    stub.on("/movie/u/p/77.mp4", [this](const testing_support::RecordedRequest& request) {
      {
        std::lock_guard lock(mutex);
        auto range = request.headers.find("range");
        ranges.push_back(range == request.headers.end() ? std::string() : range->second);
      }
      auto answer = testing_support::serve_file(request, dir.filePath("movie.mp4").toStdString());
      // 600 KiB in pieces of 16 KiB makes 38 pieces; 40 ms apart they take about 1.5 s, which
      // leaves time to press Pause in mid-transfer.
      answer.trickle_bytes = 16 * 1024;
      answer.trickle_delay_ms = 40;
      return answer;
    });
    stub.on("/movie/u/p/404.mp4", [](const testing_support::RecordedRequest&) {
      return testing_support::reply(404, "gone");
    });
    catalog::ProviderDetails details;
    // Downloads are enqueued under this provider name, and it becomes the first part of their ids
    // ("Panel:movie:77").
    details.name = "Panel";
    details.url = QStringLiteral("http://127.0.0.1:%1").arg(stub.port());
    details.username = "u";
    details.password = "p";
    catalog::CatalogWindow::of(context()).service().putProvider(details);
    DownloadManager::Options options;
    options.root = dir.filePath("downloads");
    // Playing only records the URL, so no player route covers the page.
    options.playFile = [this](const QString& url, const DownloadItem&) { played << url; };
    manager = std::make_unique<DownloadManager>(context(), options);
  }
  // The pages go first, because each holds a reference to the manager, and the manager goes before
  // the fixture's context it was built on.
  void TearDown() override {
    while (navigator().canPop()) navigator().pop();
    settle();
    for (const auto& d : manager->items()) manager->deleteDownload(d.id);
    manager.reset();
    ShellFixture::TearDown();
  }

  // Settles before returning, so that callers can read the focus and the texts at once.
  DownloadsPage* open() {
    auto* page = new DownloadsPage(context(), *manager);
    navigator().push(page, toolkit::RouteOptions{toolkit::RouteKind::Page, kDownloadsRoute});
    settle();
    return page;
  }
  catalog::XStream movie(const QString& id, const QString& name) {
    catalog::XStream m;
    m.name = name;
    m.streamId = id;
    m.streamType = "movie";
    return m;
  }
  // Looks the item up anew on each call; two calls in a row may see different states while a
  // transfer runs.
  std::optional<DownloadItem> find(const QString& id) { return manager->findItemById(id); }
  // Each poll moves the fake clock by more than the page's 200 ms build interval, so a rebuild
  // that is due has run before `done` is asked.
  bool waitFor(const std::function<bool()>& done, int ms = 30000) {
    return toolkit::testing::run_until([&] {
      advance(250);  // the page's rebuilds run on the fake clock
      return done();
    }, ms);
  }
  // Walks the page by arrows (`key` from row to row, then along each row)
  // until the focused control's label starts with `prefix`.
  void moveTo(int key, const QString& prefix) {
    auto at = [&] { return focused().startsWith(prefix); };
    // A row is known by the vertical centre of the focused control in window coordinates, which
    // controls of different heights can share; -1 means that nothing has the focus.
    auto rowOf = [&] {
      toolkit::FocusNode* node = context().focus().primaryFocus();
      QWidget* w = node ? node->widget() : nullptr;
      return w ? w->mapTo(window->root(), QPoint(0, w->height() / 2)).y() : -1;
    };
    // One press of `key` per round, then up to four presses to the left and four to the right, the
    // right ones starting where the left ones ended. The bounds end the walk when the label does
    // not exist.
    for (int i = 0; i < 12 && !at(); ++i) {
      this->key(key);
      const int row = rowOf();
      for (int step : {int(Qt::Key_Left), int(Qt::Key_Right)}) {
        const int back = step == Qt::Key_Left ? Qt::Key_Right : Qt::Key_Left;
        for (int j = 0; j < 4 && !at(); ++j) {
          this->key(step);
          // A sideways press can land in another row; the opposite key returns, so that the next
          // round starts from the row being searched.
          if (rowOf() != row) {
            this->key(back);
            break;
          }
        }
      }
    }
    // A fatal assertion leaves this helper only; the calling test goes on.
    ASSERT_TRUE(at()) << focused().toStdString();
  }

  QTemporaryDir dir;
  testing::CatalogStubServer stub;
  std::string media;
  std::unique_ptr<DownloadManager> manager;
  QStringList played;
  std::mutex mutex;
  std::vector<std::string> ranges;
};

// Every line of a tab's empty state is shown whole: its wrapped text fits the
// label's box.
void expectEmptyTextsWhole(DownloadsPage* page) {
  int seen = 0;
  for (QLabel* l : page->findChildren<QLabel*>()) {
    // The labels of the tab not shown are invisible, so only the current tab is measured.
    if (!l->isVisible() || !l->objectName().startsWith("Empty")) continue;
    ++seen;
    const QRect box = l->contentsRect();
    // The height of 10000 leaves the wrapped text room to grow, so the result is the height it
    // needs at the box's width.
    const QRect need = l->fontMetrics().boundingRect(QRect(0, 0, box.width(), 10000),
                                                     Qt::TextWordWrap | Qt::AlignHCenter, l->text());
    EXPECT_LE(need.height(), box.height()) << l->text().toStdString();
    // Wrapping breaks between words only: a single word wider than the box shows up here.
    EXPECT_LE(need.width(), box.width()) << l->text().toStdString();
  }
  // Both lines must have been found, or the loop would pass without measuring anything.
  EXPECT_EQ(seen, 2);
}

TEST_F(DownloadsPageTest, EmptyTabsAndBack) {
  QPointer<DownloadsPage> page = open();
  EXPECT_EQ(focused(), "TabDownloaded");
  EXPECT_TRUE(page->shownTexts().contains("No completed downloads yet."));
  EXPECT_TRUE(page->shownTexts().contains("Downloaded content will appear here"));
  expectEmptyTextsWhole(page);
  key(Qt::Key_Right);
  EXPECT_EQ(focused(), "TabQueue");
  key(Qt::Key_Return);
  EXPECT_EQ(page->tabIndex(), 1);
  EXPECT_TRUE(page->shownTexts().contains("Queue"));
  EXPECT_TRUE(page->shownTexts().contains("No downloads queued."));
  EXPECT_TRUE(page->shownTexts().contains("Start downloading content to watch offline"));
  expectEmptyTextsWhole(page);
  // A held Back closes nothing more than the page.
  QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QString(), true);
  // The press carries the auto-repeat flag and no first press came before it, as when the key is
  // still held from an earlier screen. Neither it nor the release may close the page; the full
  // press below does.
  QApplication::sendEvent(QApplication::focusWidget(), &repeat);
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(QApplication::focusWidget(), &release);
  settle();
  EXPECT_EQ(navigator().current()->name(), kDownloadsRoute);
  key(Qt::Key_Escape);
  EXPECT_EQ(navigator().current()->name(), "/");
}

TEST_F(DownloadsPageTest, PauseResumeAndPlayByKeysOverTheRealManager) {
  ASSERT_TRUE(manager->ensureInitialized());
  // Opened before anything is enqueued, so the row can appear only through a rebuild.
  QPointer<DownloadsPage> page = open();
  ASSERT_TRUE(manager->enqueueVodDownload("Panel", movie("77", "Harbor Lights")));
  const QString id = "Panel:movie:77";
  // Waits for the first bytes, so that the resumed request has something to go on from.
  ASSERT_TRUE(waitFor([&] { return find(id) && find(id)->status == DownloadStatus::downloading && find(id)->bytesDownloaded > 0; }));
  key(Qt::Key_Right);
  key(Qt::Key_Return);
  ASSERT_EQ(page->tabIndex(), 1);
  moveTo(Qt::Key_Down, "Pause:");
  key(Qt::Key_Return);
  ASSERT_TRUE(waitFor([&] { return find(id)->status == DownloadStatus::paused; }));
  const int64_t held = find(id)->bytesDownloaded;
  ASSERT_GT(held, 0);
  // With all bytes held, the resume below would prove nothing.
  ASSERT_LT(held, static_cast<int64_t>(media.size())) << "paused before the end";
  EXPECT_TRUE(page->shownTexts().contains("PAUSED"));
  EXPECT_TRUE(page->shownTexts().contains("[Resume]"));
  // The button changes only when the page is rebuilt, hence the wait.
  ASSERT_TRUE(waitFor([&] { return focused().startsWith("Resume:"); }))
      << "the focus stays in the row, on the control in Pause's place: " << focused().toStdString();
  key(Qt::Key_Return);
  ASSERT_TRUE(waitFor([&] { return find(id)->status == DownloadStatus::completed; }));
  {
    std::lock_guard lock(mutex);
    ASSERT_GE(ranges.size(), 2u);
    EXPECT_EQ(ranges.back().rfind("bytes=", 0), 0u) << "the resumed request goes on from the bytes held";
    // Drops "bytes=" and reads up to the dash: "bytes=160000-" gives 160000. Half of `held` is
    // enough, as the point of resuming may lie somewhat before the count read above.
    EXPECT_GE(std::stoll(ranges.back().substr(6)), held / 2) << ranges.back();
  }
  // The exact size shows that the second part continued the file, with no bytes lost or doubled.
  EXPECT_EQ(QFileInfo(find(id)->localPath).size(), static_cast<qint64>(media.size()));

  // Finished: on "Downloaded", played from the start.
  moveTo(Qt::Key_Up, "TabQueue");
  key(Qt::Key_Left);
  key(Qt::Key_Return);
  ASSERT_EQ(page->tabIndex(), 0);
  EXPECT_TRUE(page->shownTexts().contains("Harbor Lights"));
  moveTo(Qt::Key_Down, "Play:");
  key(Qt::Key_Return);
  ASSERT_EQ(played.size(), 1);
  EXPECT_TRUE(played[0].startsWith("file://"));
  EXPECT_EQ(navigator().current()->name(), kDownloadsRoute) << "the page stays above the player";
}

TEST_F(DownloadsPageTest, AFailedDownloadIsListedAndDeletedAfterConfirmation) {
  ASSERT_TRUE(manager->ensureInitialized());
  ASSERT_TRUE(manager->enqueueVodDownload("Panel", movie("404", "Gone Film")));
  const QString id = "Panel:movie:404";
  // The failure is in place before the page opens, so its first build must list it.
  ASSERT_TRUE(waitFor([&] { return find(id) && find(id)->status == DownloadStatus::failed; }));
  QPointer<DownloadsPage> page = open();
  key(Qt::Key_Right);
  key(Qt::Key_Return);
  const QStringList texts = page->shownTexts();
  EXPECT_TRUE(texts.contains("Gone Film"));
  EXPECT_TRUE(texts.contains("FAILED"));
  ASSERT_TRUE(find(id)->error);
  EXPECT_TRUE(texts.contains(*find(id)->error)) << texts.join("|").toStdString();

  moveTo(Qt::Key_Down, "Delete:");
  key(Qt::Key_Return);
  EXPECT_EQ(navigator().current()->name(), "DeleteDownload");
  // The dialog opens on Cancel, so pressing Enter twice on a row deletes nothing.
  EXPECT_EQ(focused(), "Cancel");
  key(Qt::Key_Escape);  // Back closes the dialog only
  EXPECT_EQ(navigator().current()->name(), kDownloadsRoute);
  EXPECT_TRUE(find(id));
  moveTo(Qt::Key_Down, "Delete:");
  key(Qt::Key_Return);
  key(Qt::Key_Return);  // Cancel
  EXPECT_TRUE(find(id));
  EXPECT_EQ(focused(), "Delete:" + id) << "the focus is back on the row acted on";

  // The page rebuilt under the dialog (another download arrives): Cancel
  // still brings the focus back to the row, and the dialog kept it meanwhile.
  key(Qt::Key_Return);
  ASSERT_EQ(navigator().current()->name(), "DeleteDownload");
  ASSERT_TRUE(manager->enqueueVodDownload("Panel", movie("77", "Harbor Lights")));
  const int builds = page->buildCount();
  // More than one further build, so the row under the dialog has been replaced at least twice.
  ASSERT_TRUE(waitFor([&] { return page->buildCount() > builds + 1; }));
  EXPECT_EQ(navigator().current()->name(), "DeleteDownload");
  EXPECT_EQ(focused(), "Cancel");
  key(Qt::Key_Return);
  EXPECT_EQ(navigator().current()->name(), kDownloadsRoute);
  EXPECT_EQ(focused(), "Delete:" + id);
  key(Qt::Key_Return);
  EXPECT_EQ(navigator().current()->name(), "DeleteDownload") << "Enter acts on the row again";
  key(Qt::Key_Escape);
  EXPECT_EQ(focused(), "Delete:" + id);
  // Removes the second download, so that the queue is empty once the failed one is deleted.
  manager->deleteDownload("Panel:movie:77");
  key(Qt::Key_Return);
  key(Qt::Key_Right);
  EXPECT_EQ(focused(), "ConfirmDelete");
  key(Qt::Key_Return);
  // Lets the rebuild after the deletion come due.
  advance(250);
  EXPECT_FALSE(find(id));
  EXPECT_TRUE(page->shownTexts().contains("No downloads queued."));
}

TEST_F(DownloadsPageTest, StepperLimitsAndRebuildRate) {
  ASSERT_TRUE(manager->ensureInitialized());
  ASSERT_TRUE(manager->enqueueVodDownload("Panel", movie("404", "Gone Film")));
  // A failed download leaves no transfer running whose notifications would add to the builds
  // counted below.
  ASSERT_TRUE(waitFor([&] { return manager->items().size() == 1 && manager->items()[0].status == DownloadStatus::failed; }));
  QPointer<DownloadsPage> page = open();
  key(Qt::Key_Right);
  key(Qt::Key_Return);
  ASSERT_EQ(page->tabIndex(), 1);
  // Finds the label anew each time, since a rebuild may replace it.
  auto limit = [&] {
    auto* label = page->findChild<QLabel*>("ConcurrencyLimit");
    return label ? label->text() : QString();
  };
  auto focusable = [&](const char* name) {
    for (auto* w : page->findChildren<QWidget*>(name))
      if (w->isVisible()) return toolkit::FocusNode::nearest(w)->canRequestFocus();
    return false;
  };
  EXPECT_EQ(limit(), "1");
  EXPECT_FALSE(focusable("Minus")) << "no step below 1";
  EXPECT_TRUE(focusable("Plus"));
  for (int step = 0; step < 3; ++step) {
    if (focused() != "Plus") moveTo(Qt::Key_Down, "Plus");
    key(Qt::Key_Return);
    // The new limit must be on screen before the next press: three presses lead from 1 to 4.
    advance(250);
  }
  EXPECT_EQ(limit(), "4");
  EXPECT_FALSE(focusable("Plus"));
  EXPECT_TRUE(focusable("Minus"));
  EXPECT_EQ(globals(context()).prefs->getInt("downloads_max_concurrent").value_or(0), 4);
  manager->setMaxConcurrentDownloads(1);

  // A burst of notifications: at most one rebuild per 200 ms.
  advance(250);
  const int before = page->buildCount();
  for (int i = 0; i < 50; ++i) {
    manager->notifyListeners();
    advance(10);
  }
  advance(250);
  // The burst lasts 500 ms and the clock runs 750 ms in all. Builds 200 ms apart fit at about 0,
  // 200, 400 and 600 ms, so four at most; at least two show that steady notifications do not put
  // the rebuild off forever.
  EXPECT_LE(page->buildCount() - before, 4);
  EXPECT_GE(page->buildCount() - before, 2);
}

}  // namespace
}  // namespace app
