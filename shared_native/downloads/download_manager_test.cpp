/*
 * Runs the manager against loopback HTTP servers and checks the events it sends, the files it
 * leaves and the requests the servers saw. Transfers run on worker threads, so the tests wait for
 * recorded events before they look at results. FileServer can slow its answers down, which holds a
 * transfer open long enough to pause, cancel or stop it midway. Destroying the manager stands for
 * a process exit, and making another on the same folder for the next launch.
 */
#include "downloads/download_manager.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>

#include "downloads/download_test_support.h"
#include "downloads/download_transfer.h"
#include "support/loopback_http_server.h"

using namespace downloads_test;
using testing_support::CannedResponse;
using testing_support::LoopbackHttpServer;
using testing_support::RecordedRequest;

namespace {

// At the slow pace of 8 KiB every 40 ms this is 50 pieces, or about two seconds.
constexpr size_t kSize = 400 * 1024;

// Serves one patterned file with ranges; GETs trickle while `slow` is set.
struct FileServer {
  std::string data = patterned(kSize);
  std::string file;
  // Atomic because the test thread changes it while the server's handler reads it.
  std::atomic<bool> slow{false};
  // Declared last, so it is destroyed first, while the members its handler reads still exist.
  LoopbackHttpServer server;
  explicit FileServer(const std::string& path)
      : file(path), server([this](const RecordedRequest& r) {
          CannedResponse answer = testing_support::serve_file(r, file);
          // Read once per request: an answer already under way keeps its pace when the flag
          // changes.
          if (slow.load()) {
            answer.trickle_bytes = 8 * 1024;
            answer.trickle_delay_ms = 40;
          }
          return answer;
        }) {
    write_file(file, data);
  }
  // The Range header of every GET, in order ("" when none).
  std::vector<std::string> get_ranges() const {
    std::vector<std::string> ranges;
    for (const auto& r : server.requests()) {
      // HEAD requests are left out, so the list has one entry per attempt to fetch the body.
      if (r.method == "GET") ranges.push_back(r.headers.count("range") ? r.headers.at("range") : "");
    }
    return ranges;
  }
};

struct DownloadManagerTest : ManagerFixture {
  // temp comes from the base class, so it exists before this member is built.
  FileServer files{temp.file("source.bin")};
  std::string url() { return files.server.url("/movie.mkv"); }
};

}  // namespace

TEST_F(DownloadManagerTest, PlainDownloadCompletesAndItsProgressSurvivesARestart) {
  manager->start();
  std::string added = manager->enqueue(item_text("m1", url(), path("m1.mkv")));
  // The returned text shows the item as added, even though the pump has by then marked it
  // downloading.
  EXPECT_NE(added.find("\"status\":\"queued\""), std::string::npos);
  ASSERT_TRUE(events.wait_for_status("m1", "completed"));
  EXPECT_EQ(read_file(path("m1.mkv")), files.data);
  // enqueue sends no event for the queued state, so the first one comes from the pump.
  EXPECT_EQ(events.events().front(), EventRecorder::status_event("m1", "downloading"));
  EXPECT_EQ(events.events().back(), EventRecorder::status_event("m1", "completed"));
  EXPECT_EQ(manager->completed_bytes(), int64_t(kSize));

  // The first manager has to be gone before the second opens the same files.
  manager.reset();
  manager = make_manager();
  manager->start();
  const std::string reloaded = item("m1");
  EXPECT_NE(reloaded.find("\"bytes_total\":" + std::to_string(kSize) + ",\"bytes_downloaded\":" + std::to_string(kSize)),
            std::string::npos)
      << reloaded;
  EXPECT_NE(reloaded.find("\"status\":\"completed\""), std::string::npos);
  EXPECT_EQ(manager->completed_bytes(), int64_t(kSize));
}

TEST_F(DownloadManagerTest, PauseThenResumeContinuesFromTheBytesHeld) {
  // Set before the start, so that the transfer is still running when pause is called.
  files.slow = true;
  manager->start();
  manager->enqueue(item_text("m1", url(), path("m1.mkv")));
  ASSERT_TRUE(events.wait_for_progress("m1"));
  manager->pause("m1");
  ASSERT_TRUE(events.wait_for_status("m1", "paused"));
  // The attempt winds down on its own; wait until its request is over.
  ASSERT_TRUE(files.server.wait_for_requests(2, 30000).size() >= 2);
  const int64_t held = catalog::downloads::local_file_size(path("m1.mkv"));
  // Some bytes but not all of them: otherwise the resume would have nothing to continue from, or
  // nothing left to fetch.
  ASSERT_GT(held, 0);
  ASSERT_LT(held, int64_t(kSize));
  files.slow = false;
  manager->resume("m1");
  ASSERT_TRUE(events.wait_for_status("m1", "completed"));
  EXPECT_EQ(read_file(path("m1.mkv")), files.data);
  auto ranges = files.get_ranges();
  ASSERT_EQ(ranges.size(), 2u);
  EXPECT_EQ(ranges[0], "");
  // A text comparison: an empty string sorts before "bytes=" and fails, so a missing Range header
  // is caught here.
  EXPECT_GE(ranges[1], "bytes=");
  // Skips the six characters of "bytes="; stoll then stops at the dash, so "bytes=8192-" gives
  // 8192.
  EXPECT_GT(std::stoll(ranges[1].substr(6)), 0);
}

TEST_F(DownloadManagerTest, QuickPauseAndResumeDuringATransferStillCompletes) {
  files.slow = true;
  manager->start();
  manager->enqueue(item_text("m1", url(), path("m1.mkv")));
  ASSERT_TRUE(events.wait_for_progress("m1"));
  files.slow = false;
  // Nothing is awaited between pause and resume, so the first attempt may still be winding down
  // when the item gets its new generation.
  manager->pause("m1");
  manager->resume("m1");
  ASSERT_TRUE(events.wait_for_status("m1", "completed"));
  EXPECT_EQ(read_file(path("m1.mkv")), files.data);
  // The old attempt no longer owns the item, so it must not report it as canceled.
  for (const auto& e : events.events()) EXPECT_EQ(e.find("canceled"), std::string::npos) << e;
}

TEST_F(DownloadManagerTest, StopKeepsTheTransferForTheNextStart) {
  files.slow = true;
  manager->start();
  manager->enqueue(item_text("m1", url(), path("m1.mkv")));
  ASSERT_TRUE(events.wait_for_progress("m1"));
  // The destructor joins the workers, so after this line no more events arrive and the partial
  // file has its final size.
  manager.reset();  // stop, as at exit
  EXPECT_EQ(events.events().back(), EventRecorder::status_event("m1", "queued"));
  const int64_t held = catalog::downloads::local_file_size(path("m1.mkv"));
  ASSERT_GT(held, 0);

  files.slow = false;
  manager = make_manager();
  manager->start();
  ASSERT_TRUE(events.wait_for_status("m1", "completed"));
  EXPECT_EQ(read_file(path("m1.mkv")), files.data);
  // The next run asks for exactly the bytes not yet held: with 81920 on disk the header is
  // "bytes=81920-".
  EXPECT_EQ(files.get_ranges().back(), "bytes=" + std::to_string(held) + "-");
}

TEST_F(DownloadManagerTest, ErrorStatusesFailWithTheirCodeAndKeepNoFile) {
  for (int code : {401, 404, 500}) {
    LoopbackHttpServer server([code](const RecordedRequest&) {
      return testing_support::reply(code, "<html>error page</html>", "text/html");
    });
    const std::string id = "e" + std::to_string(code);
    // Does nothing from the second round on, since the manager is already running.
    manager->start();
    manager->enqueue(item_text(id, server.url("/x.mp4"), path(id + ".mp4")));
    ASSERT_TRUE(events.wait_for_status(id, "failed")) << code;
    EXPECT_EQ(events.events().back(), EventRecorder::status_event(id, "failed", "Download failed: HTTP " + std::to_string(code)));
    EXPECT_FALSE(std::filesystem::exists(path(id + ".mp4"))) << code;
  }
  // Only http and https are spoken.
  write_file(temp.file("secret.txt"), "secret");
  manager->enqueue(item_text("f", "file://" + temp.file("secret.txt"), path("f.txt")));
  ASSERT_TRUE(events.wait_for_status("f", "failed"));
  EXPECT_NE(events.events().back().find("Download failed: "), std::string::npos);
  // The content behind the file URL must not reach the downloads folder.
  EXPECT_NE(read_file(path("f.txt")), "secret");

  // A resume refused with an error keeps the bytes held, no more.
  write_file(path("r.mp4"), "partial");
  LoopbackHttpServer forbidden([](const RecordedRequest&) { return testing_support::reply(403, "denied"); });
  // The file written above makes this attempt a resume of 7 bytes, and the body of the 403 must
  // not be appended to it.
  manager->enqueue(item_text("r", forbidden.url("/r.mp4"), path("r.mp4")));
  ASSERT_TRUE(events.wait_for_status("r", "failed"));
  EXPECT_EQ(read_file(path("r.mp4")), "partial");
}

TEST_F(DownloadManagerTest, FileAlreadyWholeCompletesOnARangeNotSatisfiable) {
  write_file(path("m1.mkv"), files.data);
  LoopbackHttpServer no_head([&](const RecordedRequest& r) {
    // Refusing HEAD hides the size, so the manager has to learn from the ranged GET that nothing
    // is left to fetch.
    if (r.method == "HEAD") return testing_support::reply(405, "");
    return testing_support::serve_file(r, files.file);
  });
  manager->start();
  manager->enqueue(item_text("m1", no_head.url("/m.mkv"), path("m1.mkv")));
  ASSERT_TRUE(events.wait_for_status("m1", "completed"));
  EXPECT_EQ(read_file(path("m1.mkv")), files.data);
}

TEST_F(DownloadManagerTest, ServerThatNeverDeliversTheTotalFailsAfterAFewAttempts) {
  LoopbackHttpServer short_server([](const RecordedRequest& r) {
    // Announces 2000 bytes, while the plain GET below delivers 1000 and each ranged one delivers
    // none, so progress stops halfway.
    if (r.method == "HEAD") return testing_support::reply(200, std::string(2000, 'x'), "video/mp4");
    if (r.headers.count("range")) {
      CannedResponse empty = testing_support::reply(206, "", "video/mp4");
      empty.headers.emplace_back("Content-Range", "bytes 1000-1999/2000");
      return empty;
    }
    return testing_support::reply(200, std::string(1000, 'y'), "video/mp4");
  });
  manager->start();
  manager->enqueue(item_text("s", short_server.url("/s.mp4"), path("s.mp4")));
  ASSERT_TRUE(events.wait_for_status("s", "failed"));
  // Looks back at the events already recorded: the item went back to queued between tries before
  // it failed.
  EXPECT_TRUE(events.wait_for_status("s", "queued"));
  EXPECT_NE(events.events().back().find("without more data"), std::string::npos) << events.events().back();
  // At most 8 requests: a HEAD and a GET for the attempt that gained 1000 bytes, and the same for
  // each of three attempts that gained nothing.
  EXPECT_LE(short_server.requests().size(), 2u + 2u * DownloadManager::kMaxAttemptsWithoutProgress);
}

TEST_F(DownloadManagerTest, TargetsOutsideTheDownloadsFolderAreRefused) {
  const std::string outside = temp.file("outside.bin");
  // Covers a path elsewhere, climbing out with "..", a subfolder, the dot names, an empty name, a
  // name of 256 characters and a relative path.
  for (const std::string& bad :
       {outside, dir + "/../outside.bin", dir + "/sub/x.bin", dir + "/..", dir + "/.", dir + "/",
        dir + "/" + std::string(256, 'n'), std::string("relative.bin")}) {
    EXPECT_THROW(manager->enqueue(item_text(bad, url(), bad)), std::invalid_argument) << bad;
  }
  // The manager has not been started, and the refused items must not appear in the list either.
  EXPECT_EQ(manager->all_items_json(), "[]");
  // 255 characters is the longest name accepted, one less than the refused one above.
  manager->enqueue(item_text("ok", url(), dir + "/" + std::string(255, 'n')));

  // A link planted in the folder is not followed.
  write_file(outside, "keep me");
  std::filesystem::create_symlink(outside, path("link.bin"));
  manager->start();
  // The name itself is acceptable, so enqueue takes it; the link is refused only when the transfer
  // runs.
  manager->enqueue(item_text("l", url(), path("link.bin")));
  ASSERT_TRUE(events.wait_for_status("l", "failed"));
  EXPECT_EQ(read_file(outside), "keep me");
  // cancel deletes the target, and this must not reach through the link to the file outside.
  manager->cancel("l");
  EXPECT_EQ(read_file(outside), "keep me");
}

TEST_F(DownloadManagerTest, LimitQueueCancelAndRemove) {
  files.slow = true;
  manager->start();
  for (const char* id : {"a", "b", "c"}) manager->enqueue(item_text(id, url(), path(std::string(id) + ".bin")));
  ASSERT_TRUE(events.wait_for_progress("a"));
  auto count = [&](const std::string& status) {
    std::string all = manager->all_items_json();
    size_t n = 0;
    // Moves on by one character after each hit, so each occurrence is counted once.
    for (size_t at = all.find(status); at != std::string::npos; at = all.find(status, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("\"status\":\"downloading\""), 1u);
  EXPECT_EQ(count("\"status\":\"queued\""), 2u);

  manager->cancel("a");
  EXPECT_NE(item("a").find("\"error\":\"Canceled\""), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(path("a.bin")));
  // cancel does not fill the free slot itself, so the start of b has to be waited for.
  ASSERT_TRUE(events.wait_for_status("b", "downloading"));
  // Clamped to 4. The pump that follows gives c a slot while b is still running.
  manager->set_max_concurrent(9);
  EXPECT_EQ(manager->max_concurrent(), 4);
  ASSERT_TRUE(events.wait_for_status("c", "downloading"));
  // Clamped to 1, which leaves both running transfers alone, so c can still complete below.
  manager->set_max_concurrent(0);
  EXPECT_EQ(manager->max_concurrent(), 1);
  manager->remove("b");
  EXPECT_EQ(item("b"), "null");
  files.slow = false;
  ASSERT_TRUE(events.wait_for_status("c", "completed"));
  // Checked after c has finished, so that a file left or written again by b's ending attempt would
  // show.
  EXPECT_FALSE(std::filesystem::exists(path("b.bin")));

  // Same provider, type and stream id: the first item answers, unchanged.
  std::string again = manager->enqueue(item_text("c", files.server.url("/other"), path("other.bin")));
  // The other URL and path in the repeated request are ignored, and the completed item is
  // returned.
  EXPECT_NE(again.find("\"status\":\"completed\""), std::string::npos);
}

TEST_F(DownloadManagerTest, ItemsBeyondTheStorageBudgetFail) {
  auto c = config();
  c.storage_budget_bytes = 1000;
  manager = make_manager(c);
  manager->start();
  // The size is declared in the item, so the budget check can refuse it without asking the server.
  manager->enqueue(R"({"id":"big","stream_id":"1","bytes_total":5000,"url":")" + url() + R"(","local_path":")" +
                   path("big.bin") + "\"}");
  // No wait is needed: the pump runs inside enqueue on this thread and sends the failure before
  // enqueue returns.
  EXPECT_EQ(events.events().back(), EventRecorder::status_event("big", "failed", "Insufficient storage budget"));
}
