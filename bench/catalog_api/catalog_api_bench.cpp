// p50 and p99 latency of the management API's catalogue reads, side by side
// with the same SQL run by the sqlite3 shell on the same file, in the same
// run, on loopback only.
//
//   catalog_api_bench <work folder> <requests per client> <seconds per measurement>
//
// The catalogue (100,000 channels, 50,000 movies, 20,000 series) is written
// through the content store into a plain SQLite file (no key is held), so
// the shell reads exactly the file the server reads. The shell's statements
// are the ones the store ran, captured with their bound values expanded
// (sqlite3_trace_v2), and it answers in its JSON mode, as the server does.
// Each shell client is one interactive `sqlite3` process fed one request at
// a time over a pipe; its latency is from writing the statements to reading
// the end marker. "With ingest": a thread re-ingests a 20,000-entry M3U
// playlist into a second provider for the whole measurement.

#include <netinet/in.h>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../idle_sync.h"
#include "api/management_api.h"
#include "content/catalog_reads.h"
#include "content/content_store.h"
#include "server/server_test_support.h"
#include "server/vod_proxy_server.h"
#include "settings/settings_store.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// CATALOG_API_BENCH_CHANNELS sets the channel count for the scale table; the
// big category keeps its share (60 %) and the deepest page offset stays inside it.
const int kChannels = [] {
  const char* text = std::getenv("CATALOG_API_BENCH_CHANNELS");
  return text && std::atoi(text) > 0 ? std::atoi(text) : 100000;
}();
constexpr int kMovies = 50000;
constexpr int kSeries = 20000;
const int kBigCategoryChannels = kChannels / 10 * 6;
const int kDeepOffset = std::min(50000, kBigCategoryChannels - 100);
constexpr int kIngestEntries = 20000;
constexpr const char* kGenres[] = {"News", "Sports", "Movies", "Kids", "Music"};

void insert_items(catalog::content::ContentStore& store, int64_t provider, const char* type, const char* table,
                  int count, int categories, int big_first) {
  std::vector<int64_t> category_ids;
  for (int c = 0; c < categories; ++c) {
    category_ids.push_back(store.get_or_create_category(provider, type, std::to_string(c + 1),
                                                        std::string(type) + " group " + std::to_string(c + 1)));
  }
  const std::string sql =
      std::string("INSERT INTO ") + table +
      (std::string(table) == "channels"
           ? " (provider_id, category_id, stream_id, name, logo, epg_id, stream_url, channel_number) "
             "VALUES (?1, ?2, ?3, ?4, 'http://127.0.0.1:9/logo.png', ?4, 'http://127.0.0.1:9/live/' || ?3, ?3);"
       : std::string(table) == "vod"
           ? " (provider_id, category_id, stream_id, name, logo, container_extension, rating, added_time) "
             "VALUES (?1, ?2, ?3, ?4, 'http://127.0.0.1:9/poster.png', 'mkv', 7.5, ?3);"
           : " (provider_id, category_id, series_id, name, cover, plot, cast, director, genre, release_date, "
             "rating, last_modified) VALUES (?1, ?2, ?3, ?4, 'http://127.0.0.1:9/cover.png', 'A plot', 'Cast', "
             "'Director', 'Drama', '2020-01-01', 8.0, ?3);");
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(store.db, sql.c_str(), -1, &stmt, nullptr);
  for (int i = 0; i < count; ++i) {
    const int rest = categories - 1;
    const int category = i < big_first ? 0 : (rest > 0 ? 1 + (i - big_first) % rest : 0);
    char name[96];
    std::snprintf(name, sizeof name, "%s %06d %s", type, i, kGenres[i % 5]);
    sqlite3_bind_int64(stmt, 1, provider);
    sqlite3_bind_int64(stmt, 2, category_ids[size_t(category)]);
    sqlite3_bind_int64(stmt, 3, i + 1);
    sqlite3_bind_text(stmt, 4, name, -1, SQLITE_TRANSIENT);
    sqlite3_step(stmt);
    sqlite3_reset(stmt);
  }
  sqlite3_finalize(stmt);
}

void generate(catalog::content::ContentStore& store) {
  std::lock_guard lock(store.mutex);
  const int64_t provider = store.create_or_get_provider("Bench", "xtream", "http://127.0.0.1:9", "u", "p");
  sqlite3_exec(store.db, "BEGIN;", nullptr, nullptr, nullptr);
  insert_items(store, provider, "live", "channels", kChannels, 20, kBigCategoryChannels);
  insert_items(store, provider, "vod", "vod", kMovies, 50, 0);
  insert_items(store, provider, "series", "series", kSeries, 20, 0);
  sqlite3_exec(store.db, "COMMIT; ANALYZE;", nullptr, nullptr, nullptr);
  store.channels_fts_dirty = store.vod_fts_dirty = store.series_fts_dirty = true;
}

std::string playlist(int entries) {
  std::string text = "#EXTM3U\n";
  for (int i = 0; i < entries; ++i) {
    text += "#EXTINF:-1 tvg-id=\"ing" + std::to_string(i) + "\" group-title=\"Ingest " + std::to_string(i % 10) +
            "\",Ingested " + std::to_string(i) + "\nhttp://127.0.0.1:9/ingest/" + std::to_string(i) + "\n";
  }
  return text;
}

// The SELECT statements `work` runs on the store's connection, values expanded.
template <typename Work>
std::string captured_sql(catalog::content::ContentStore& store, Work&& work) {
  std::string out;
  auto trace = [](unsigned, void* context, void* statement, void*) -> int {
    char* sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(statement));
    if (sql && std::string_view(sql).rfind("SELECT", 0) == 0) {
      *static_cast<std::string*>(context) += std::string(sql) + "\n";
    }
    sqlite3_free(sql);
    return 0;
  };
  std::lock_guard lock(store.mutex);
  sqlite3_trace_v2(store.db, SQLITE_TRACE_STMT, trace, &out);
  work();
  sqlite3_trace_v2(store.db, 0, nullptr, nullptr);
  return out;
}

struct Workload {
  std::string name;
  std::string method;
  std::string path;
  std::string body;
  std::string sql;  // what the shell runs for one request
};

// One HTTP exchange on a new connection (the server closes after each
// answer); the status code, or -1.
int http_exchange(uint16_t port, const Workload& workload, std::string& answer) {
  int fd = vp::test::connect_loopback(port);
  if (fd < 0) return -1;
  std::string request = workload.method + " " + workload.path + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                        std::to_string(port) + "\r\nConnection: close\r\nContent-Length: " +
                        std::to_string(workload.body.size()) + "\r\n\r\n" + workload.body;
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  answer.clear();
  char buffer[65536];
  ssize_t n;
  while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) answer.append(buffer, size_t(n));
  ::close(fd);
  if (answer.size() < 12) return -1;
  return std::atoi(answer.c_str() + 9);
}

// An interactive sqlite3 shell over pipes.
class Shell {
 public:
  explicit Shell(const std::string& db_path) {
    // The shell's output goes to a terminal so that it is flushed per
    // statement; on a pipe it would wait in the shell's buffer.
    int in[2], terminal = -1, answers = -1;
    termios raw{};
    cfmakeraw(&raw);
    // Every descriptor is close-on-exec: a shell that kept another shell's
    // input open would never see its end.
    if (pipe2(in, O_CLOEXEC) != 0 || openpty(&answers, &terminal, nullptr, &raw, nullptr) != 0) std::exit(1);
    fcntl(answers, F_SETFD, FD_CLOEXEC);
    fcntl(terminal, F_SETFD, FD_CLOEXEC);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, terminal, STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, answers);
    std::vector<std::string> args = {"sqlite3", "-batch", db_path};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, "sqlite3", &actions, nullptr, argv.data(), environ) != 0) {
      std::fprintf(stderr, "cannot start sqlite3\n");
      std::exit(1);
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(terminal);
    to_ = in[1];
    from_ = answers;
    run(".mode json\nPRAGMA busy_timeout=5000;\n");
  }
  ~Shell() {
    ::write(to_, ".quit\n", 6);
    ::close(to_);
    ::close(from_);
    waitpid(pid_, nullptr, 0);
  }
  // Runs `sql` and reads its whole answer; the answer's size in bytes.
  size_t run(const std::string& sql) {
    const std::string text = sql + "SELECT '@@END@@' AS end_marker;\n";
    ::write(to_, text.data(), text.size());
    std::string got;
    char buffer[65536];
    while (got.find("@@END@@\"}]") == std::string::npos) {
      ssize_t n = ::read(from_, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, size_t(n));
    }
    return got.size();
  }

 private:
  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
};

struct Figures {
  double p50_ms = 0;
  double p99_ms = 0;
  size_t count = 0;
};

Figures summarize(std::vector<double>& latencies) {
  Figures f;
  f.count = latencies.size();
  if (latencies.empty()) return f;
  std::sort(latencies.begin(), latencies.end());
  auto at = [&](double q) { return latencies[std::min(latencies.size() - 1, size_t(q * double(latencies.size())))]; };
  f.p50_ms = at(0.50) * 1e3;
  f.p99_ms = at(0.99) * 1e3;
  return f;
}

// `clients` threads each run `one()` until `requests` are done or the time is up.
template <typename MakeClient>
Figures measure(int clients, int requests, double seconds, MakeClient&& make_client) {
  std::vector<std::vector<double>> per_client(static_cast<size_t>(clients));
  std::vector<std::thread> threads;
  const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      auto one = make_client();
      for (int i = 0; i < requests && Clock::now() < deadline; ++i) {
        const auto start = Clock::now();
        one();
        per_client[size_t(c)].push_back(std::chrono::duration<double>(Clock::now() - start).count());
      }
    });
  }
  for (auto& t : threads) t.join();
  std::vector<double> all;
  for (auto& v : per_client) all.insert(all.end(), v.begin(), v.end());
  return summarize(all);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: catalog_api_bench <work folder> <requests per client> <seconds>\n");
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  const std::string folder = argv[1];
  const int requests = std::max(1, std::atoi(argv[2]));
  const double seconds = std::max(0.1, std::atof(argv[3]));
  const std::string db_path = folder + "/content.db";

  catalog::content::ContentStore store(db_path);
  catalog::settings::SettingsStore settings(folder + "/settings.db");
  if (!store.is_open()) return 1;
  const auto generate_start = Clock::now();
  generate(store);
  std::printf("catalogue: %d channels (one category of %d), %d movies, %d series; generated in %.1fs\n", kChannels,
              kBigCategoryChannels, kMovies, kSeries,
              std::chrono::duration<double>(Clock::now() - generate_start).count());
  // The big category is the first one made.
  const std::string big = "1";
  const std::string search_body = "{\"query\":\"Sports 0123\"}";

  std::vector<Workload> workloads;
  for (int offset : {0, 1000, kDeepOffset}) {
    Workload w{"items@" + std::to_string(offset), "GET",
               "/api/v1/catalog/items?category_id=" + big + "&limit=100&offset=" + std::to_string(offset), "", ""};
    w.sql = captured_sql(store, [&] { store.get_channels_page_json(1, 100, offset, false, false, ""); });
    workloads.push_back(w);
  }
  workloads.push_back({"summaries", "GET", "/api/v1/catalog/summaries", "",
                       captured_sql(store, [&] { store.get_category_summaries_json(false, false, ""); })});
  workloads.push_back({"stats", "GET", "/api/v1/catalog/stats", "", std::string(catalog::content::kCatalogStatsSql) + "\n"});
  // The first search builds the full-text indexes; the capture is of a later one.
  store.search_channels_json("Sports 0123", 100, 0, false, false);
  store.search_vod_json("Sports 0123", 100, 0, false, false);
  store.search_series_json("Sports 0123", 100, 0, false, false);
  workloads.push_back({"search", "POST", "/api/v1/search", search_body, captured_sql(store, [&] {
                         store.search_channels_json("Sports 0123", 100, 0, false, false);
                         store.search_vod_json("Sports 0123", 100, 0, false, false);
                         store.search_series_json("Sports 0123", 100, 0, false, false);
                       })});

  auto server = std::make_shared<vp::VodProxyServer>([](const std::string&) {});
  auto api = catalog::api::ManagementApi::create(&store, nullptr, &settings, std::make_shared<bench::IdleSync>());
  api->register_routes(server);
  if (!server->start(0)) return 1;
  const uint16_t port = server->port();
  // CATALOG_API_BENCH_ONLY=<name> measures one read (e.g. summaries) alone.
  if (const char* only = std::getenv("CATALOG_API_BENCH_ONLY")) {
    std::erase_if(workloads, [&](const Workload& w) { return w.name != only; });
  }
  for (const auto& w : workloads) {
    std::string answer;
    const int status = http_exchange(port, w, answer);
    Shell shell(db_path);
    if (status != 200) {
      std::fprintf(stderr, "%s answered %d: %s\n", w.name.c_str(), status, answer.substr(0, 300).c_str());
      return 1;
    }
    std::printf("%-10s server %7zu bytes, shell %7zu bytes\n", w.name.c_str(), answer.size(), shell.run(w.sql));
  }

  const int64_t ingest_provider = store.create_or_get_provider("Ingest", "m3u", "http://127.0.0.1:9/i.m3u", "", "");
  const std::string ingest_text = playlist(kIngestEntries);
  std::printf("\n%-10s %-7s %-7s | %9s %9s | %9s %9s | %7s %7s\n", "read", "clients", "ingest", "ours p50", "ours p99",
              "sh p50", "sh p99", "p50 x", "p99 x");
  for (bool ingesting : {false, true}) {
    std::atomic<bool> stop{false};
    std::atomic<int> ingests{0};
    std::thread ingest;
    if (ingesting) {
      ingest = std::thread([&] {
        while (!stop) {
          store.ingest_m3u(ingest_provider, ingest_text.data(), ingest_text.size());
          ++ingests;
        }
      });
    }
    for (const auto& w : workloads) {
      for (int clients : {1, 8}) {
        Figures ours = measure(clients, requests, seconds, [&] {
          return [&, answer = std::string()]() mutable { http_exchange(port, w, answer); };
        });
        Figures shell = measure(clients, requests, seconds, [&] {
          return [shell = std::make_shared<Shell>(db_path), &w] { shell->run(w.sql); };
        });
        std::printf("%-10s %-7d %-7s | %8.2fms %8.2fms | %8.2fms %8.2fms | %7.2f %7.2f   (n=%zu/%zu)\n",
                    w.name.c_str(), clients, ingesting ? "yes" : "no", ours.p50_ms, ours.p99_ms, shell.p50_ms,
                    shell.p99_ms, shell.p50_ms > 0 ? ours.p50_ms / shell.p50_ms : 0,
                    shell.p99_ms > 0 ? ours.p99_ms / shell.p99_ms : 0, ours.count, shell.count);
        std::fflush(stdout);
      }
    }
    stop = true;
    if (ingest.joinable()) ingest.join();
    if (ingesting) std::printf("(%d ingests of %d entries ran during the measurements)\n", ingests.load(), kIngestEntries);
  }
  std::printf("x: our time over the shell's (lower is better)\n");
  server->stop();
  return 0;
}
