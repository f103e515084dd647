// The peer of the preview bench: the playlist downloaded whole by libcurl
// and parsed by the core's playlist parser through its table, nothing else.
// Prints seconds=<download + parse> download=<s> parse=<s> channels=<n>.
//
//   free_streams_preview_peer <playlist url>
#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "../bench_support.h"

namespace {
// libcurl hands over raw bytes with no terminator, so the length goes along with them. Returning
// the full size matters: any other count makes libcurl abort the transfer with a write error.
size_t append(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: free_streams_preview_peer <playlist url>\n");
    return 2;
  }
  const VykApi& api = bench::table();
  curl_global_init(CURL_GLOBAL_DEFAULT);
  CURL* curl = curl_easy_init();
  std::string body;
  curl_easy_setopt(curl, CURLOPT_URL, argv[1]);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  // The handle is already set up here, so the download figure covers connecting and the transfer,
  // plus the handle's cleanup below.
  const auto start = std::chrono::steady_clock::now();
  const CURLcode code = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  // A 404 still ends in CURLE_OK because CURLOPT_FAILONERROR is not set, so the HTTP status is
  // checked too and an error page is not parsed as a playlist.
  if (code != CURLE_OK || status != 200) {
    std::fprintf(stderr, "download failed: %s, HTTP %ld\n", curl_easy_strerror(code), status);
    return 1;
  }
  const auto fetched = std::chrono::steady_clock::now();
  char* json = api.zenthra_parse_m3u(body.data(), static_cast<int32_t>(body.size()), nullptr);
  if (!json) return 1;
  const auto parsed = std::chrono::steady_clock::now();
  const char* count = std::strstr(json, "\"total_count\":");
  // 14 is the length of "total_count": with its quotes and colon, so the number is read from just
  // after it. `count` points into `json`, so this must come before the string is freed.
  const size_t channels = count ? std::strtoull(count + 14, nullptr, 10) : 0;
  api.zenthra_free_string(json);
  const auto seconds = [](auto a, auto b) { return std::chrono::duration<double>(b - a).count(); };
  std::printf("seconds=%.4f download=%.4f parse=%.4f channels=%zu\n", seconds(start, parsed), seconds(start, fetched),
              seconds(fetched, parsed), channels);
  return 0;
}
