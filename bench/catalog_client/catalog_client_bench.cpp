// A 10,000-channel category page fetched through the window's catalogue client
// to decoded records, beside curl fetching the same route from the same server
// in the same run, on loopback only.
//
//   catalog_client_bench <work folder> <rounds>
//
// The core's management API serves a generated catalogue from a content store
// in the work folder. Each client round is one getChannels(category, 10000, 0)
// from the request to the records in the caller's hands; curl makes the same
// requests in one process (one connection reused where the server allows),
// and its per-transfer time_total is the peer's figure.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QProcess>

#include "../idle_sync.h"
#include "api/management_api.h"
#include "catalog/catalog_client.h"
#include "clock/clock.h"
#include "content/content_store.h"
#include "rest/rest_client.h"
#include "server/vod_proxy_server.h"
#include "settings/settings_store.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPage = 10000;

// One provider with one category of exactly one page of channels; returns the category's id.
int64_t generate(catalog::content::ContentStore& store) {
  std::lock_guard lock(store.mutex);
  const int64_t provider = store.create_or_get_provider("Bench", "xtream", "http://127.0.0.1:9", "u", "p");
  const int64_t category = store.get_or_create_category(provider, "live", "1", "Everything");
  sqlite3_exec(store.db, "BEGIN;", nullptr, nullptr, nullptr);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(store.db,
                     "INSERT INTO channels (provider_id, category_id, stream_id, name, logo, epg_id, stream_url, "
                     "channel_number) VALUES (?1, ?2, ?3, ?4, 'http://127.0.0.1:9/logo/' || ?3 || '.png', ?4, "
                     "'http://127.0.0.1:9/live/u/p/' || ?3 || '.ts', ?3);",
                     -1, &stmt, nullptr);
  for (int i = 0; i < kPage; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "Channel %05d HD", i);
    sqlite3_bind_int64(stmt, 1, provider);
    sqlite3_bind_int64(stmt, 2, category);
    sqlite3_bind_int64(stmt, 3, i + 1);
    sqlite3_bind_text(stmt, 4, name, -1, SQLITE_TRANSIENT);
    sqlite3_step(stmt);
    sqlite3_reset(stmt);
  }
  sqlite3_finalize(stmt);
  sqlite3_exec(store.db, "COMMIT; ANALYZE;", nullptr, nullptr, nullptr);
  return category;
}

double percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto index = static_cast<size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}

// Each round's milliseconds from the request to the decoded records; empty on a failure.
std::vector<double> throughClient(app::catalog::CatalogClient& client, int64_t category, int rounds) {
  std::vector<double> times;
  for (int r = 0; r < rounds; ++r) {
    QEventLoop loop;
    const auto start = Clock::now();
    qsizetype rows = -1;
    client.getChannels(category, kPage, 0).then(nullptr, [&](const app::catalog::CatalogResult<
                                                                 QList<app::catalog::ChannelSummaryDto>>& result) {
      rows = result.hasValue() ? result.value().size() : 0;
      loop.quit();
    });
    if (rows < 0) loop.exec();
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (rows != kPage) {
      std::fprintf(stderr, "the client decoded %lld records, not %d\n", static_cast<long long>(rows), kPage);
      return {};
    }
    times.push_back(ms);
  }
  return times;
}

std::vector<double> throughCurl(const QString& url, int rounds) {
  QStringList args{"-s", "-w", "%{http_code} %{time_total}\\n"};
  for (int r = 0; r < rounds; ++r) args << "-o" << "/dev/null" << url;  // -o names one transfer's output
  QProcess curl;
  curl.start("curl", args);
  if (!curl.waitForFinished(600000) || curl.exitCode() != 0) {
    std::fprintf(stderr, "curl failed: %s\n", curl.readAllStandardError().constData());
    return {};
  }
  std::vector<double> times;
  for (const QByteArray& line : curl.readAllStandardOutput().split('\n')) {
    const QList<QByteArray> fields = line.split(' ');
    if (fields.size() != 2) continue;
    if (fields[0] != "200") {
      std::fprintf(stderr, "curl got HTTP %s\n", fields[0].constData());
      return {};
    }
    times.push_back(fields[1].toDouble() * 1000.0);
  }
  return times;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: catalog_client_bench <work folder> <rounds>\n");
    return 2;
  }
  QCoreApplication app(argc, argv);
  const std::string folder = argv[1];
  const int rounds = std::max(1, std::atoi(argv[2]));

  catalog::content::ContentStore store(folder + "/content.db");
  catalog::settings::SettingsStore settings(folder + "/settings.db");
  if (!store.is_open()) return 1;
  const int64_t category = generate(store);

  auto server = std::make_shared<vp::VodProxyServer>([](const std::string&) {});
  auto api = catalog::api::ManagementApi::create(&store, nullptr, &settings, std::make_shared<bench::IdleSync>());
  api->register_routes(server);
  if (!server->start(0)) return 1;
  const int port = server->port();

  QNetworkAccessManager network;
  toolkit::RealClock clock;
  toolkit::RestClient rest(network, clock);
  app::catalog::CatalogClient client(rest, clock, [port] { return toolkit::Future<int>::ready(port); });

  // The same query the client sends, so both read the same answer.
  const QString url = QStringLiteral(
                          "http://127.0.0.1:%1/api/v1/catalog/items?type=live&category_id=%2&limit=%3&offset=0"
                          "&include_hidden=false&include_adult=false")
                          .arg(port)
                          .arg(category)
                          .arg(kPage);
  throughClient(client, category, 2);  // warm: statements prepared, pages cached by the OS
  throughCurl(url, 2);

  const std::vector<double> ours = throughClient(client, category, rounds);
  const std::vector<double> peer = throughCurl(url, rounds);
  server->stop();
  if (ours.empty() || peer.empty()) return 1;
  const double ours50 = percentile(ours, 0.5), ours99 = percentile(ours, 0.99);
  const double peer50 = percentile(peer, 0.5), peer99 = percentile(peer, 0.99);
  std::printf("%d-channel page, %zu client rounds, %zu curl transfers\n", kPage, ours.size(), peer.size());
  std::printf("client to records: p50 %.1f ms  p99 %.1f ms\n", ours50, ours99);
  std::printf("curl, same route:  p50 %.1f ms  p99 %.1f ms\n", peer50, peer99);
  std::printf("ratio: p50 %.2f x  p99 %.2f x curl\n", ours50 / peer50, ours99 / peer99);
  return 0;
}
