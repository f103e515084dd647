/*
 * Gives each test a manager wired to a recorder, so that a test can act on the manager and then
 * block until an expected event text has arrived. Events come in through a static callback that
 * gets the recorder as its user data, and a mutex guards the list between the delivering and the
 * waiting thread. The fixture builds the manager but does not start it.
 */
#pragma once
// Test helpers for the download manager: a manager on a temporary downloads
// folder with its own database, a recorder of its events that tests wait on,
// and item texts.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "downloads/download_manager.h"
#include "support/test_files.h"

namespace downloads_test {

using catalog::downloads::DownloadManager;
using catalog::downloads::DownloadManagerConfig;

// Every event text the manager delivered, in order.
class EventRecorder {
 public:
  // Has the shape of the manager's event callback; self is the pointer given to
  // set_event_callback.
  static void receive(const char* text, void* self) { static_cast<EventRecorder*>(self)->add(text); }
  void add(const std::string& text) {
    std::lock_guard lock(mutex_);
    events_.push_back(text);
    changed_.notify_all();
  }
  std::vector<std::string> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // Looks through all events recorded so far, so one that came before the call counts, and waiting
  // again for the same text returns at once. match runs with mutex_ held and must not call back
  // into the recorder. False means the timeout passed without a match.
  bool wait_for(const std::function<bool(const std::string&)>& match, int timeout_ms = 60000) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
      for (const auto& e : events_) {
        if (match(e)) return true;
      }
      return false;
    });
  }
  // A status event of `id` with `status` (an id without quotes or escapes).
  bool wait_for_status(const std::string& id, const std::string& status, int timeout_ms = 60000) {
    return wait_for(
        [&](const std::string& e) { return e == status_event(id, status) || e.rfind(status_prefix(id, status), 0) == 0; },
        timeout_ms);
  }
  bool wait_for_progress(const std::string& id, int timeout_ms = 60000) {
    // rfind with position 0 tests only the start of the text, so the numbers after the prefix do
    // not matter.
    return wait_for([&](const std::string& e) { return e.rfind(progress_prefix(id), 0) == 0; }, timeout_ms);
  }
  static std::string status_prefix(const std::string& id, const std::string& status) {
    // The closing quote after the id keeps "a" from matching an event of "ab".
    return "{\"type\":\"download_status\",\"id\":\"" + id + "\",\"status\":\"" + status + "\",";
  }
  static std::string status_event(const std::string& id, const std::string& status, const std::string& error = "") {
    return status_prefix(id, status) + "\"error\":\"" + error + "\"}";
  }
  static std::string progress_prefix(const std::string& id) {
    return "{\"type\":\"download_progress\",\"id\":\"" + id + "\",";
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> events_;
};

inline std::string item_text(const std::string& id, const std::string& url, const std::string& local_path) {
  // Nothing is escaped, so the arguments must hold no quotes or backslashes. The id doubles as
  // stream_id.
  return "{\"id\":\"" + id + "\",\"provider_name\":\"p\",\"stream_type\":\"movie\",\"stream_id\":\"" + id +
         "\",\"url\":\"" + url + "\",\"local_path\":\"" + local_path + "\"}";
}

// A file that is missing reads as an empty string, the same as an empty file.
inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_file(const std::string& path, const std::string& data) {
  // The temporary stream closes at the end of this statement, so the data is written out before
  // the function returns. Earlier content is replaced.
  std::ofstream(path, std::ios::binary) << data;
}

// Bytes that differ along the whole file, so a misplaced resume shows.
inline std::string patterned(size_t size) {
  std::string data(size, '\0');
  // The first three bytes come out as 0x00, 0xBB and 0x77.
  for (size_t i = 0; i < size; ++i) data[i] = char((i * 2654435761u) >> 13);
  return data;
}

// A manager on <temp>/downloads with <temp>/downloads/downloads.db, its
// events recorded.
struct ManagerFixture : ::testing::Test {
  testing_support::ScopedTempDir temp{"downloads-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name())};
  std::string dir = temp.file("downloads");
  EventRecorder events;
  // Declared after events and so destroyed before it, which keeps the recorder alive for events
  // sent while the manager shuts down.
  std::unique_ptr<DownloadManager> manager;

  void SetUp() override {
    // The database lies in this folder, and SQLite does not create missing folders.
    std::filesystem::create_directories(dir);
    manager = make_manager();
  }
  DownloadManagerConfig config() const {
    DownloadManagerConfig c;
    c.downloads_dir = dir;
    c.db_path = dir + "/downloads.db";
    return c;
  }
  std::unique_ptr<DownloadManager> make_manager(DownloadManagerConfig c) {
    auto m = std::make_unique<DownloadManager>(std::move(c));
    // Every manager made here reports to the same recorder, so a test that builds a second one
    // sees the events of both in one list.
    m->set_event_callback(&EventRecorder::receive, &events);
    return m;
  }
  std::unique_ptr<DownloadManager> make_manager() { return make_manager(config()); }
  std::string path(const std::string& name) const { return dir + "/" + name; }
  std::string item(const std::string& id) { return manager->item_json(id); }
};

}  // namespace downloads_test
