// Keep-alive GETs through the core's HTTP client from several threads, as
// the sync engine and the table functions issue them: one client without
// cache, pooled handles, bodies collected in memory.
//
//   http_get_bench <url> [requests=10000] [threads=8]
//
// Prints "requests=<n> failures=<n> seconds=<s> rate=<requests per second>".
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "frame/logger.h"
#include "http/http_client.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <url> [requests] [threads]\n", argv[0]);
    return 2;
  }
  const std::string url = argv[1];
  const long requests = argc > 2 ? std::atol(argv[2]) : 10000;
  const int threads = argc > 3 ? std::atoi(argv[3]) : 8;
  catalog::log::Logger::instance().start_once("INFO");

  catalog::http::HttpClient client(nullptr);
  // One request per thread first, so both sides start with open connections.
  std::vector<std::thread> warm;
  for (int t = 0; t < threads; ++t) warm.emplace_back([&] { client.get(url, {}, false, 30); });
  for (auto& thread : warm) thread.join();

  std::atomic<long> next{0};
  std::atomic<long> failures{0};
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      while (next.fetch_add(1) < requests) {
        const auto result = client.get(url, {}, false, 30);
        if (result.status_code != 200) ++failures;
      }
    });
  }
  for (auto& worker : workers) worker.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("requests=%ld failures=%ld seconds=%.3f rate=%.0f\n", requests, failures.load(), seconds,
              static_cast<double>(requests) / seconds);
  return failures.load() == 0 ? 0 : 1;
}
