// The streaming proxy beside nginx, both on loopback, in one run:
//   cold: a whole file through a fresh proxy (every byte fetched upstream);
//   warm: the same file again (served from the range cache);
//   seek: time to first byte of 100 random "bytes=N-" requests on a cold media;
//   four: four media streamed at once through one proxy;
//   paced seek (with a paced base URL): the same seeks against an upstream
//   held to 20 Mbit/s, ours through the proxy beside that upstream read
//   directly, each transfer dropped at its first byte, a pause between seeks.
// Usage: proxy_bench <nginx base URL> <big file> <seek file> <four file 1..4> [paced base URL]
#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "frame/vyk_functions.h"

namespace {

using Clock = std::chrono::steady_clock;

size_t discard(char*, size_t size, size_t count, void* counter) {
  *static_cast<size_t*>(counter) += size * count;
  return size * count;
}

struct Transfer {
  size_t bytes = 0;
  double seconds = 0;
  double first_byte = 0;
};

Transfer get(const std::string& url, const std::string& range = "") {
  Transfer t;
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t.bytes);
  if (!range.empty()) curl_easy_setopt(curl, CURLOPT_RANGE, range.c_str());
  auto start = Clock::now();
  if (curl_easy_perform(curl) != CURLE_OK) std::fprintf(stderr, "transfer failed: %s\n", url.c_str());
  t.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  curl_easy_getinfo(curl, CURLINFO_STARTTRANSFER_TIME, &t.first_byte);
  curl_easy_cleanup(curl);
  return t;
}

size_t stop_at_first(char*, size_t, size_t, void*) { return 0; }

// Seconds to the first body byte; the transfer ends there.
double first_byte_only(const std::string& url, const std::string& range) {
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, stop_at_first);
  curl_easy_setopt(curl, CURLOPT_RANGE, range.c_str());
  CURLcode code = curl_easy_perform(curl);
  if (code != CURLE_OK && code != CURLE_WRITE_ERROR) std::fprintf(stderr, "transfer failed: %s\n", url.c_str());
  double first = 0;
  curl_easy_getinfo(curl, CURLINFO_STARTTRANSFER_TIME, &first);
  curl_easy_cleanup(curl);
  return first;
}

double mb_per_s(size_t bytes, double seconds) { return double(bytes) / 1e6 / seconds; }

std::string prepare(void* proxy, const std::string& id, const std::string& url) {
  char* answer = vod_proxy_prepare_media(proxy, id.c_str(), url.c_str(), nullptr, 0);
  if (!answer) {
    std::fprintf(stderr, "prepare failed: %s\n", vod_proxy_get_last_error());
    std::exit(1);
  }
  zenthra_free_string(answer);
  return std::string(vod_proxy_get_url(proxy)) + "/mp4/" + id + "/video.mp4";
}

double four_at_once(const std::vector<std::string>& urls) {
  std::vector<Transfer> results(urls.size());
  std::vector<std::thread> threads;
  auto start = Clock::now();
  for (size_t i = 0; i < urls.size(); ++i) threads.emplace_back([&, i] { results[i] = get(urls[i]); });
  for (auto& t : threads) t.join();
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  size_t bytes = 0;
  for (const auto& r : results) bytes += r.bytes;
  return mb_per_s(bytes, seconds);
}

void print_ratio(const char* what, double ours, double peer, const char* unit, bool lower_is_better = false) {
  double ratio = lower_is_better ? peer / ours : ours / peer;
  std::printf("%-6s proxy %10.2f %s   nginx %10.2f %s   ratio %.2f x nginx\n", what, ours, unit, peer, unit, ratio);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 8 && argc != 9) {
    std::fprintf(stderr, "usage: %s <base> <big> <seek> <four1> <four2> <four3> <four4> [paced base]\n", argv[0]);
    return 2;
  }
  std::string base = argv[1];
  curl_global_init(CURL_GLOBAL_DEFAULT);
  auto cache = std::filesystem::temp_directory_path() / ("proxy-bench-" + std::to_string(::getpid()));
  std::filesystem::remove_all(cache);
  void* proxy = vod_proxy_create(cache.c_str(), R"({"global_max_bytes":2147483648,"per_asset_max_bytes":1073741824})");
  if (!proxy) {
    std::fprintf(stderr, "cannot start the proxy: %s\n", vod_proxy_get_last_error());
    return 1;
  }

  std::string big = prepare(proxy, "big", base + argv[2]);
  Transfer nginx_cold = get(base + argv[2]);
  Transfer cold = get(big);
  Transfer warm = get(big);
  Transfer nginx_warm = get(base + argv[2]);
  print_ratio("cold", mb_per_s(cold.bytes, cold.seconds), mb_per_s(nginx_cold.bytes, nginx_cold.seconds), "MB/s");
  print_ratio("warm", mb_per_s(warm.bytes, warm.seconds), mb_per_s(nginx_warm.bytes, nginx_warm.seconds), "MB/s");

  std::string seek = prepare(proxy, "seek", base + argv[3]);
  std::mt19937_64 random(42);
  double ours_first = 0, peer_first = 0;
  long total = 0;
  {
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, (base + argv[3]).c_str());
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    curl_easy_perform(curl);
    curl_off_t length = 0;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    total = long(length);
    curl_easy_cleanup(curl);
  }
  const int seeks = 100;
  for (int i = 0; i < seeks; ++i) {
    std::string range = std::to_string(random() % uint64_t(total)) + "-";
    ours_first += get(seek, range).first_byte;
    peer_first += get(base + argv[3], range).first_byte;
  }
  print_ratio("seek", ours_first / seeks * 1000, peer_first / seeks * 1000, "ms  ", true);

  std::vector<std::string> ours, peers;
  for (int i = 0; i < 4; ++i) {
    ours.push_back(prepare(proxy, "four" + std::to_string(i), base + argv[4 + i]));
    peers.push_back(base + argv[4 + i]);
  }
  double peer_four = four_at_once(peers);
  double ours_four = four_at_once(ours);
  print_ratio("four", ours_four, peer_four, "MB/s");

  if (argc == 9) {
    std::string paced_base = argv[8];
    std::string paced = prepare(proxy, "seekpaced", paced_base + argv[3]);
    std::mt19937_64 paced_random(7);
    double ours_paced = 0, peer_paced = 0;
    for (int i = 0; i < seeks; ++i) {
      std::string range = std::to_string(paced_random() % uint64_t(total)) + "-";
      ours_paced += first_byte_only(paced, range);
      peer_paced += first_byte_only(paced_base + argv[3], range);
      std::this_thread::sleep_for(std::chrono::milliseconds(250));  // a viewer's seeks, not a flood
    }
    double ours_ms = ours_paced / seeks * 1000, peer_ms = peer_paced / seeks * 1000;
    std::printf("paced  proxy %10.2f ms     upstream %7.2f ms     ratio %.2f x the paced upstream (20 Mbit/s)\n",
                ours_ms, peer_ms, ours_ms / peer_ms);
  }

  vod_proxy_destroy(proxy);
  std::filesystem::remove_all(cache);
  return 0;
}
