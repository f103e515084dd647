// The HLS proxy beside nginx, both on loopback, in one run:
//   rewrite: a 2,000-segment media playlist fetched through the proxy
//            (fetch, parse, rewrite) against the same playlist from nginx;
//   first byte: time to the first segment byte through the proxy, cold
//            (downloaded whole into the segment cache first) and warm
//            (served from the cache), over ten segments beyond the prefetch.
// Usage: hls_proxy_bench <nginx base URL>; the run script adds curl's
// figures for the same segments fetched from nginx directly.
#include <curl/curl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "../bench_support.h"
#include "frame/vyk_functions.h"

namespace {

size_t collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

struct Transfer {
  std::string body;
  double first_byte = 0;
};

Transfer get(const std::string& url) {
  Transfer t;
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t.body);
  if (curl_easy_perform(curl) != CURLE_OK) std::fprintf(stderr, "transfer failed: %s\n", url.c_str());
  curl_easy_getinfo(curl, CURLINFO_STARTTRANSFER_TIME, &t.first_byte);
  curl_easy_cleanup(curl);
  return t;
}

std::vector<std::string> segment_addresses(const std::string& playlist) {
  std::vector<std::string> out;
  std::istringstream lines(playlist);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("/seg/") != std::string::npos) out.push_back(line);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: hls_proxy_bench <nginx base URL>\n");
    return 2;
  }
  const std::string upstream = argv[1];
  curl_global_init(CURL_GLOBAL_DEFAULT);
  std::string cache = (std::filesystem::temp_directory_path() / ("hls-bench-" + std::to_string(::getpid()))).string();
  void* proxy = vod_proxy_create(cache.c_str(), R"({"log_level":1})");
  if (!proxy) {
    std::fprintf(stderr, "proxy failed: %s\n", vod_proxy_get_last_error());
    return 1;
  }
  char* answer = vod_proxy_prepare_hls_media(proxy, "bench", (upstream + "media.m3u8").c_str(), nullptr, 2);
  if (!answer) {
    std::fprintf(stderr, "prepare failed: %s\n", vod_proxy_get_last_error());
    return 1;
  }
  zenthra_free_string(answer);
  const std::string master = std::string(vod_proxy_get_url(proxy)) + "/hls/bench/master.m3u8";

  std::string rewritten;
  double proxied = bench::best_of(5, [&] { rewritten = get(master).body; });
  double direct = bench::best_of(5, [&] { get(upstream + "media.m3u8"); });
  std::vector<std::string> segments = segment_addresses(rewritten);
  if (segments.size() != 2000) {
    std::fprintf(stderr, "expected 2000 segments, the proxy wrote %zu\n", segments.size());
    return 1;
  }
  std::printf("playlist (2000 segments) via proxy %8.2f ms   nginx direct %8.2f ms   rewrite cost %8.2f ms\n",
              proxied * 1e3, direct * 1e3, (proxied - direct) * 1e3);

  double cold = 0, warm = 0;
  const int count = 10;
  for (int i = 0; i < count; ++i) cold += get(segments[1000 + i]).first_byte;
  for (int i = 0; i < count; ++i) warm += get(segments[1000 + i]).first_byte;
  std::printf("first segment byte via proxy  cold %8.2f ms   warm %8.2f ms   (mean of %d)\n", cold / count * 1e3,
              warm / count * 1e3, count);
  vod_proxy_destroy(proxy);
  std::filesystem::remove_all(cache);
  curl_global_cleanup();
  return 0;
}
