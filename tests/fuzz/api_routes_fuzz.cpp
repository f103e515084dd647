// The management API's route handlers over real stores (a catalogue of two
// providers, a guide, settings): one request per input, from this machine.
// Whatever it carries, no handler throws and none answers 500; a refusal
// (4xx) is the JSON error body {"success":false,"error":"..."} and leaves
// every store, the control queue and the sync runs as they were; a success
// that says it is JSON carries a JSON document.
//
// Input: byte 0 picks the method, byte 1 the route; then the path's
// continuation (query or further segments) up to the first line feed, and
// the body after it.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <simdjson.h>

#include "api/management_api.h"
#include "content/content_store.h"
#include "db/sqlite_statement.h"
#include "epg/epg_store.h"
#include "fuzz_support.h"
#include "fuzz_target.h"
#include "settings/settings_store.h"

namespace {

constexpr const char* kMethods[] = {"GET", "POST", "PUT", "DELETE", "HEAD", "PATCH", "OPTIONS", "get"};

// Every key of the route table but the console's files and the playlist
// test (it fetches the address in its body: a fuzzed one could be anywhere),
// and the paths under the prefix keys that reach their own handlers.
constexpr const char* kRoutes[] = {
    "/api/v1/providers",          "/api/v1/providers/1",          "/api/v1/providers/1/filters",
    "/api/v1/providers/Other/refresh", "/api/v1/filters-info",    "/api/v1/filters-info/1",
    "/api/v1/filters-info/1/channels/1", "/api/v1/filters",       "/api/v1/settings",
    "/api/v1/sync/trigger",       "/api/v1/sync/status",          "/api/status",
    "/api/v1/catalog/stats",      "/api/v1/catalog/categories",   "/api/v1/catalog/summaries",
    "/api/v1/catalog/items",      "/api/v1/search",               "/api/v1/browse/live",
    "/api/v1/browse/movies",      "/api/v1/browse/series",        "/api/v1/browse/1/live",
    "/api/v1/series/details",     "/api/v1/series/1/42",          "/api/v1/catalog/items/details",
    "/api/v1/epg/events",         "/api/v1/epg/batch",            "/api/v1/epg/coverage",
    "/api/v1/catalog/location",   "/api/v1/catalog/favorites",    "/api/v1/catalog/free-streams",
    "/api/v1/catalog/search",     "/api/v1/playback/status",      "/api/v1/playback/play",
    "/api/v1/playback/pause",     "/api/v1/playback/stop",        "/api/playback/status",
    "/api/playback/play-pause",   "/api/playback/stop",           "/api/playback/seek",
    "/api/play",                  "/api/play-episode",            "/api/remote/press",
    "/api/hide-instructions",     "/api/shutdown",                "/api/internal/control/next",
    "/api/internal/control/status", "/api/v1/thumbnails/generate", "/api/import",
    "/api/export",                "/api/auth",
};

// Records sync requests; a refused request must not add one.
class CountingSync : public catalog::api::SyncControl {
 public:
  bool running() const override { return false; }
  void sync(int64_t, bool, Progress) override { ++calls; }
  uint64_t start_maintenance(Progress) override { return 1; }
  void stop_maintenance(uint64_t) override {}
  std::atomic<int> calls{0};
};

void fill_catalogue(catalog::content::ContentStore& content, catalog::epg::EpgStore& epg) {
  for (const char* name : {"My IPTV", "Other"}) {
    const int64_t id = content.create_or_get_provider(name, "xtream", "http://127.0.0.1:9", "u", "p");
    const std::string live_categories = R"([{"category_id":"7","category_name":"News"}])";
    const std::string vod_categories = R"([{"category_id":"5","category_name":"Films"}])";
    const std::string series_categories = R"([{"category_id":"6","category_name":"Shows"}])";
    content.ingest_xtream_categories(id, "live", live_categories.data(), live_categories.size());
    content.ingest_xtream_categories(id, "vod", vod_categories.data(), vod_categories.size());
    content.ingest_xtream_categories(id, "series", series_categories.data(), series_categories.size());
    const std::string live = R"([{"stream_id":100,"name":"News One","category_id":"7","epg_channel_id":"news.ch"},)"
                             R"({"stream_id":101,"name":"News Two","category_id":"7"}])";
    const std::string vod = R"([{"stream_id":17,"name":"Film","category_id":"5","container_extension":"mkv"}])";
    const std::string series = R"([{"series_id":42,"name":"Show","category_id":"6","plot":"Plot"}])";
    content.ingest_xtream_live(id, live.data(), live.size());
    content.ingest_xtream_vod(id, vod.data(), vod.size());
    content.ingest_xtream_series(id, series.data(), series.size());
  }
  epg.insert_event("news.ch", 1000, 2000, "Morning", "");
  epg.insert_event("news.ch", 2000, 3000, "Noon", "");
}

// The stores and the API over them, made afresh whenever a request changed
// them, so that every input meets the same catalogue.
struct World {
  std::filesystem::path folder;
  std::filesystem::path pristine;
  std::unique_ptr<catalog::content::ContentStore> content;
  std::unique_ptr<catalog::epg::EpgStore> epg;
  std::unique_ptr<catalog::settings::SettingsStore> settings;
  std::shared_ptr<CountingSync> sync;
  std::shared_ptr<catalog::api::ManagementApi> api;
  std::vector<catalog::api::ApiRoute> routes;

  // The stores as every input meets them, made once and copied back.
  void make_pristine() {
    const std::filesystem::path top = scratch_root();
    folder = top / "live";
    pristine = top / "pristine";
    std::filesystem::create_directories(pristine);
    open_stores(pristine);
    settings->set("web_server_password", "ab12");
    settings->set("user_agent", "Orvel");
    fill_catalogue(*content, *epg);
    close_stores();
  }

  void make() {
    close_stores();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    std::filesystem::copy(pristine, folder, std::filesystem::copy_options::recursive);
    open_stores(folder);
    sync = std::make_shared<CountingSync>();
    api = catalog::api::ManagementApi::create(content.get(), epg.get(), settings.get(), sync);
    routes = api->routes();
  }

  void open_stores(const std::filesystem::path& where) {
    content = std::make_unique<catalog::content::ContentStore>((where / "content.db").string());
    // Nothing here must survive a crash of the fuzzer.
    content->with_connection([](sqlite3* db) { return sqlite3_exec(db, "PRAGMA synchronous = OFF;", nullptr, nullptr, nullptr); });
    epg = catalog::epg::EpgStore::open((where / "guide.db").string());
    settings = std::make_unique<catalog::settings::SettingsStore>((where / "settings.db").string());
  }

  void close_stores() {
    api.reset();
    routes.clear();
    content.reset();
    epg.reset();
    settings.reset();
  }

  // A memory-backed folder where there is one: the stores are made afresh
  // after every request that changed them.
  static std::filesystem::path scratch_root() {
    std::error_code error;
    if (std::filesystem::is_directory("/dev/shm", error)) {
      const auto shm = std::filesystem::path("/dev/shm") / ("api_routes_fuzz_" + std::to_string(::getpid()));
      std::filesystem::remove_all(shm, error);
      if (std::filesystem::create_directories(shm, error)) {
        static const bool removed_at_exit = [] {
          std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(std::filesystem::path("/dev/shm") / ("api_routes_fuzz_" + std::to_string(::getpid())), ignored);
          });
          return true;
        }();
        (void)removed_at_exit;
        return shm;
      }
    }
    return fuzzing::scratch_folder("api_routes_fuzz");
  }

  // The longest key that begins the path, as the server picks it.
  const catalog::api::ApiRoute* route_for(const std::string& path) const {
    const catalog::api::ApiRoute* best = nullptr;
    for (const auto& route : routes) {
      if (path.compare(0, route.key.size(), route.key) == 0 && (!best || route.key.size() > best->key.size()))
        best = &route;
    }
    return best;
  }

  // Every row of every table of the catalogue, and the settings.
  std::string snapshot() {
    std::string all = settings->get_all_json();
    content->with_connection([&](sqlite3* db) {
      std::vector<std::string> tables;
      catalog::db::Statement names(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
      while (names.next_row()) tables.push_back(names.column_text(0));
      for (const auto& table : tables) {
        catalog::db::Statement rows(db, "SELECT * FROM \"" + table + "\"");
        if (!rows.ok()) continue;
        all += "\n" + table + ":";
        const int columns = sqlite3_column_count(rows.get());
        while (rows.next_row()) {
          for (int c = 0; c < columns; ++c) all += (rows.column_is_null(c) ? "~" : rows.column_text(c)) + "|";
          all += ";";
        }
      }
      return 0;
    });
    return all;
  }

  void wait_for_sync_runs() {
    for (int i = 0; i < 2000 && api->sync_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
};

World& world() {
  static World* w = [] {
#ifdef ORVEL_LIBFUZZER
    // The stores' own log lines would drown the fuzzer's.
    ::setenv("CATALOG_LOG_LEVEL", "NONE", 0);
#endif
    auto* made = new World;
    made->make_pristine();
    made->make();
    return made;
  }();
  return *w;
}

#ifdef ORVEL_LIBFUZZER
// Made before the first input, so that opening and filling the stores is not
// counted into that input's time (each of the fork mode's jobs starts anew).
[[maybe_unused]] const bool world_made_early = (world(), true);
#endif

bool is_error_body(std::string_view body) {
  simdjson::dom::parser parser;
  simdjson::padded_string text(body);
  simdjson::dom::element root;
  if (parser.parse(text).get(root) != simdjson::SUCCESS) return false;
  bool success = true;
  std::string_view error;
  return root["success"].get(success) == simdjson::SUCCESS && !success &&
         root["error"].get(error) == simdjson::SUCCESS && !error.empty();
}

bool is_json(std::string_view body) {
  simdjson::dom::parser parser;
  simdjson::padded_string text(body);
  return !parser.parse(text).error();
}

std::string content_type(const vp::HttpResponse& response) {
  for (const auto& [name, value] : response.headers) {
    std::string lower = name;
    for (auto& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "content-type") return value;
  }
  return {};
}

}  // namespace

FUZZ_TARGET(api_routes) {
  if (size < 2) return;
  World& w = world();
  const std::string_view text = fuzzing::as_text(data + 2, size - 2);
  const size_t line_end = text.find('\n');
  vp::HttpRequest request;
  request.method = kMethods[data[0] % std::size(kMethods)];
  const std::string route = kRoutes[data[1] % std::size(kRoutes)];
  request.path = route + std::string(text.substr(0, line_end));
  if (line_end != std::string_view::npos) request.body = std::string(text.substr(line_end + 1));
  request.remote_addr = "127.0.0.1";
  request.is_loopback = true;
  request.headers["host"] = "127.0.0.1:6969";
  if (!request.body.empty()) request.headers["content-type"] = "application/json";

  const catalog::api::ApiRoute* handler = w.route_for(request.path);
  if (!handler) return;
  while (w.api->control_queue().next()) {
  }
  const std::string before = w.snapshot();
  const int syncs_before = w.sync->calls.load();

  vp::HttpResponse response;
  try {
    response = handler->handler(request);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s %s escaped: %s\n", request.method.c_str(), request.path.c_str(), e.what());
    FUZZ_CHECK(!"a route handler threw");
  }
  w.wait_for_sync_runs();
  const std::string_view body = response.body_view();
  const std::string type = content_type(response);
  const bool free_streams = handler->key == "/api/v1/catalog/free-streams";
  const bool thumbnails = handler->key == "/api/v1/thumbnails/generate";
  if (response.status >= 500) {
    std::fprintf(stderr, "%s %s answered %d: %.*s\n", request.method.c_str(), request.path.c_str(), response.status,
                 int(std::min<size_t>(body.size(), 300)), body.data());
  }
  // The free streams' index is not configured here (503) or, where it is,
  // cannot be reached offline (504, as documented), and nothing in this
  // build makes thumbnails (501); every other 5xx is a fault.
  FUZZ_CHECK(response.status < 500 || (free_streams && (response.status == 503 || response.status == 504)) ||
             (thumbnails && response.status == 501));
  if (response.status >= 400) {
    // The router's own 404 (a method or path no handler takes) is plain.
    if (response.status != 404 || type == "application/json") {
      FUZZ_CHECK(type == "application/json");
      FUZZ_CHECK(is_error_body(body));
    }
    FUZZ_CHECK(w.snapshot() == before);
    FUZZ_CHECK(!w.api->control_queue().next());
    FUZZ_CHECK(w.sync->calls.load() == syncs_before);
    return;
  }
  if (type == "application/json" && request.method != "HEAD") FUZZ_CHECK(is_json(body));
  if (w.snapshot() != before) w.make();
}
