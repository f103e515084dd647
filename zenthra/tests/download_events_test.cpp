#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include <QJsonDocument>
#include <QTemporaryDir>

#include "test_support.h"
#include "support/loopback_http_server.h"
#include "zenthra/download_event_relay.h"
#include "zenthra/native_download_manager.h"
#include "zenthra/shared_download_manager.h"
#include "zenthra/zenthra_exception.h"

namespace zenthra {
namespace {

using toolkit::testing::run_until;

TEST(DownloadEventRelayTest, EventsFromACoreThreadArriveOnTheGuiThreadInOrder) {
  constexpr int kEvents = 10000;
  std::vector<int> seen;
  bool offGui = false;
  const auto guiThread = std::this_thread::get_id();
  DownloadEventRelay relay([&](const QJsonObject& event) {
    if (std::this_thread::get_id() != guiThread) offGui = true;
    seen.push_back(event.value("seq").toInt());
  });
  std::thread core([&] {
    auto send = DownloadEventRelay::callback();
    for (int i = 0; i < kEvents; ++i) {
      const std::string text = "{\"type\":\"download_progress\",\"seq\":" + std::to_string(i) + "}";
      send(text.c_str(), relay.userData());
      if (i % 1000 == 0) {  // junk the core never means as an event
        send("  ", relay.userData());
        send(":: keep-alive", relay.userData());
        send("[1,2]", relay.userData());
        send("{broken", relay.userData());
      }
    }
  });
  core.join();
  ASSERT_TRUE(run_until([&] { return seen.size() >= size_t(kEvents); }));
  EXPECT_FALSE(offGui);
  for (int i = 0; i < kEvents; ++i) ASSERT_EQ(seen[size_t(i)], i);
}

TEST(DownloadEventRelayTest, NothingArrivesAfterTheListenerIsClosed) {
  int delivered = 0;
  auto relay = std::make_unique<DownloadEventRelay>([&](const QJsonObject&) { ++delivered; });
  std::thread core([&] {
    for (int i = 0; i < 500; ++i) DownloadEventRelay::callback()(" {\"type\":\"download_status\"}", relay->userData());
  });
  core.join();  // all queued, none drained yet: the GUI loop has not run
  relay->close();
  DownloadEventRelay::callback()("{\"type\":\"download_status\"}", relay->userData());
  relay.reset();
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_EQ(delivered, 0);
}

class DownloadManagerTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
};

TEST_F(DownloadManagerTest, HandleRefusesUseAfterDispose) {
  NativeDownloadManager manager(dir.path());
  EXPECT_TRUE(manager.getAllItems().isEmpty());
  manager.setCallback([](const QJsonObject&) {});
  manager.setCallback([](const QJsonObject&) {});
  manager.dispose();
  manager.dispose();
  try {
    manager.getAllItems();
    ADD_FAILURE() << "a disposed manager answered";
  } catch (const StateError& error) {
    EXPECT_STREQ(error.what(), "NativeDownloadManager has been disposed");
  }
}

TEST_F(DownloadManagerTest, OneManagerPerProcessFansEventsOutToEveryWindow) {
  const std::string body(64 * 1024, 'x');
  testing_support::LoopbackHttpServer server(
      [&](const testing_support::RecordedRequest&) { return testing_support::reply(200, body, "video/mp4"); });
  auto first = SharedDownloadManager::acquire(dir.path(), 2);
  auto second = SharedDownloadManager::acquire(dir.path(), 2);
  ASSERT_EQ(first, second);  // the second window shares the first one's manager

  QObject firstWindow, secondWindow;
  std::vector<QString> firstStatuses, secondStatuses;
  first->subscribe(&firstWindow, [&](const QJsonObject& e) {
    if (e.value("type") == "download_status") firstStatuses.push_back(e.value("status").toString());
  });
  second->subscribe(&secondWindow, [&](const QJsonObject& e) {
    if (e.value("type") == "download_status") secondStatuses.push_back(e.value("status").toString());
  });

  const QJsonObject stored = first->manager().enqueue(QJsonObject{
      {"id", "movie-1"},
      {"provider_name", "prov"},
      {"title", "Clip"},
      {"url", QString("http://127.0.0.1:%1/clip.mp4").arg(server.port())},
      {"local_path", dir.filePath("clip.mp4")},
      {"stream_type", "movie"},
      {"stream_id", "1"},
      {"db_id", 1},
  });
  EXPECT_EQ(stored.value("id").toString(), "movie-1");
  auto completed = [](const std::vector<QString>& statuses) {
    return !statuses.empty() && statuses.back() == "completed";
  };
  ASSERT_TRUE(run_until([&] { return completed(firstStatuses) && completed(secondStatuses); }, 60000));
  EXPECT_EQ(firstStatuses, secondStatuses);
  EXPECT_EQ(first->manager().getAllItems().size(), 1);

  second.reset();
  first.reset();  // the last window lets go: the manager is disposed
  auto again = SharedDownloadManager::acquire(dir.path(), 1);
  EXPECT_EQ(again->manager().getAllItems().size(), 1);  // the same queue, reopened
}

}  // namespace
}  // namespace zenthra
