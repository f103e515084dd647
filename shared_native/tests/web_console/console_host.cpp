// A stand-in for the host program that the web console's browser tests run
// against: the core's real server with the management API over a small
// fixture catalogue, and a poller that takes every command from the control
// queue, as the UI's control bridge does, and records it, and each sync
// asked for.
//
// console_host DATA_DIR PORT COMMANDS_FILE
//   DATA_DIR       holds the databases; the fixture is written when absent,
//                  so a restart keeps everything but the issued tokens.
//   PORT           0 picks a free port.
//   COMMANDS_FILE  one JSON line per command taken from the queue.
// Prints "READY <port>" once serving; ends when standard input closes.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "api/management_api.h"
#include "content/content_store.h"
#include "epg/epg_store.h"
#include "server/vod_proxy_server.h"
#include "settings/settings_store.h"

namespace {

using catalog::content::ContentStore;

// Syncs nothing (the fixture is the whole catalogue) but records each sync
// asked for as a line {"sync":<provider id>} in the commands file.
class IdleSync : public catalog::api::SyncControl {
 public:
  explicit IdleSync(std::string path) : path_(std::move(path)) {}
  bool running() const override { return false; }
  void sync(int64_t provider_id, bool, Progress) override {
    std::lock_guard lock(mutex_);
    std::ofstream(path_, std::ios::app) << "{\"sync\":" << provider_id << "}\n" << std::flush;
  }
  uint64_t start_maintenance(Progress) override { return 1; }
  void stop_maintenance(uint64_t) override {}

 private:
  std::string path_;
  std::mutex mutex_;
};

int64_t insert(ContentStore& store, const std::string& sql, const std::vector<ContentStore::QueryValue>& values) {
  store.execute_query_json(sql, values);
  const std::string id = store.execute_query_json("SELECT last_insert_rowid() AS id;");
  return std::stoll(id.substr(id.find(':') + 1));
}

int64_t category(ContentStore& store, int64_t provider, const std::string& type, const std::string& source,
                 const std::string& name) {
  return insert(store, "INSERT INTO categories (provider_id, type, source_id, name) VALUES (?, ?, ?, ?);",
                {provider, type, source, name});
}

void seed(ContentStore& store) {
  catalog::content::ProviderRecord provider;
  provider.name = "Fixture TV";
  provider.type = "xtream";
  provider.url = "http://127.0.0.1:9";
  provider.username = "viewer";
  provider.password = "secret";
  const int64_t id = store.create_or_get_provider_struct(provider);
  const int64_t news = category(store, id, "live", "10", "News");
  const int64_t sports = category(store, id, "live", "20", "Sports");
  const int64_t movies = category(store, id, "vod", "30", "Movies");
  const int64_t drama = category(store, id, "series", "40", "Drama");
  const char* channel_sql =
      "INSERT INTO channels (provider_id, category_id, name, stream_id, stream_url, logo) VALUES (?, ?, ?, ?, ?, ?);";
  insert(store, channel_sql, {id, news, std::string("Fixture News"), int64_t{101}, std::string("http://127.0.0.1:9/101.ts"),
                              std::string("javascript:window.__icon=1")});
  // A playlist's hashed stream id, beyond what a double holds exactly.
  insert(store, channel_sql, {id, news, std::string("World News"), int64_t{1691905868612466200},
                              std::string("http://127.0.0.1:9/102.ts"),
                              std::string("data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7")});
  insert(store, channel_sql, {id, sports, std::string("Sports One"), int64_t{201}, std::string("http://127.0.0.1:9/201.ts"),
                              std::string("")});
  insert(store, "INSERT INTO vod (provider_id, category_id, name, stream_id, rating) VALUES (?, ?, ?, ?, 7.5);",
         {id, movies, std::string("Fixture Movie"), int64_t{301}});
  // Provider texts that look like markup and a cover that would run script.
  insert(store,
         "INSERT INTO series (provider_id, category_id, name, series_id, cover, plot, genre, rating) "
         "VALUES (?, ?, ?, ?, ?, ?, ?, 8.5);",
         {id, drama, std::string("Fixture Series"), std::string("401"), std::string("javascript:window.__cover=1"),
          std::string("<img src=y onerror=window.__plot=1> A plot told as text."), std::string("Drama")});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: console_host DATA_DIR PORT COMMANDS_FILE\n";
    return 2;
  }
  const std::string dir = argv[1];
  const auto port = static_cast<uint16_t>(std::stoi(argv[2]));
  const std::string commands_path = argv[3];

  ContentStore content(dir + "/content.db");
  catalog::settings::SettingsStore settings(dir + "/settings.db");
  auto epg = catalog::epg::EpgStore::open(dir + "/guide.db");
  if (content.get_provider_id("Fixture TV") <= 0) seed(content);
  settings.set("web_server_password", "ab12");

  auto server = std::make_shared<vp::VodProxyServer>([](const std::string&) {});
  auto api = catalog::api::ManagementApi::create(&content, epg.get(), &settings, std::make_shared<IdleSync>(commands_path));
  api->register_routes(server);
  if (!server->start(port)) {
    std::cerr << "console_host: cannot listen on port " << port << "\n";
    return 1;
  }
  // A film 12:05 into its 45 minutes; stdin may change what plays.
  const auto film = [] {
    catalog::api::ControlStatus playing;
    playing.is_playing = true;
    playing.position = 725;
    playing.duration = 2700;
    playing.item_name = "Fixture Film";
    playing.item_type = "movie";
    return playing;
  };
  api->control_queue().set_status(film());

  std::atomic<bool> running{true};
  std::thread poller([&] {
    while (running.load()) {
      while (auto command = api->control_queue().next()) {
        std::ofstream(commands_path, std::ios::app) << command->to_json() << "\n" << std::flush;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });

  std::cout << "READY " << server->port() << std::endl;
  // One line a change of the player's state: "live" (a channel 100 s in,
  // without a length), "idle" (as the window posts it with nothing playing)
  // or "film"; the end of stdin ends the host.
  std::string line;
  while (std::getline(std::cin, line)) {
    catalog::api::ControlStatus status = film();
    if (line == "live") {
      status.position = 100;
      status.duration = 0;
      status.item_name = "Fixture News";
      status.item_type = "live";
    } else if (line == "idle") {
      status = catalog::api::ControlStatus{};
      status.item_type = "unknown";
    }
    api->control_queue().set_status(status);
    std::cout << "STATUS " << line << std::endl;
  }
  running = false;
  poller.join();
  server->stop();
  return 0;
}
