// The streaming proxy beside nginx, both on loopback, in one run:
//   cold: a whole file through a fresh proxy (every byte fetched upstream);
//   warm: the same file again (served from the range cache);
//   seek: time to first byte of 100 random "bytes=N-" requests on a cold media;
//   four: four media streamed at once through one proxy;
//   paced seek (with a paced base URL): the same seeks against an upstream
//   held to 20 Mbit/s, ours through the proxy beside that upstream read
//   directly, each transfer dropped at its first byte, a pause between seeks;
//   cached seek (with --caching and the base URL of nginx as a caching
//   reverse proxy in front of the same upstream): 100 random seeks on fresh
//   caches, ours and the caching nginx by turns, then, with both caches
//   filled, 200 seeks on full caches (pure hits) beside nginx serving the
//   file directly; each transfer dropped at its first byte;
//   cold from disk (with a large file and its local path): the file's pages
//   dropped from the page cache before nginx reads it and again before the
//   proxy does, so both read from the disk (the share still resident after
//   the drop is printed).
// Usage: proxy_bench [--caching <caching nginx base URL>] <nginx base URL> <big file> <seek file> <four file 1..4>
//        [paced base URL [large file, its local path]]
#include <curl/curl.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

size_t note_cache_hit(char* line, size_t size, size_t count, void* hit) {
  std::string text(line, size * count);
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (text.rfind("x-cache-status: hit", 0) == 0) *static_cast<bool*>(hit) = true;
  return size * count;
}

// Seconds to the first body byte; the transfer ends there. `hit` learns
// whether a caching nginx answered from its cache.
double first_byte_only(const std::string& url, const std::string& range, bool* hit = nullptr) {
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, stop_at_first);
  curl_easy_setopt(curl, CURLOPT_RANGE, range.c_str());
  bool seen_hit = false;
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, note_cache_hit);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &seen_hit);
  CURLcode code = curl_easy_perform(curl);
  if (code != CURLE_OK && code != CURLE_WRITE_ERROR) std::fprintf(stderr, "transfer failed: %s\n", url.c_str());
  double first = 0;
  curl_easy_getinfo(curl, CURLINFO_STARTTRANSFER_TIME, &first);
  curl_easy_cleanup(curl);
  if (hit) *hit = seen_hit;
  return first;
}

// Drops the file's pages from the page cache (written back first), so the
// next read comes from the disk; returns the share of its pages still
// resident afterwards, or -1 when it cannot tell.
double drop_from_page_cache(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  ::fdatasync(fd);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  double resident = -1;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && info.st_size > 0) {
    void* map = ::mmap(nullptr, size_t(info.st_size), PROT_READ, MAP_SHARED, fd, 0);
    if (map != MAP_FAILED) {
      const size_t page = size_t(::sysconf(_SC_PAGESIZE));
      std::vector<unsigned char> pages((size_t(info.st_size) + page - 1) / page);
      if (::mincore(map, size_t(info.st_size), pages.data()) == 0) {
        size_t in = 0;
        for (unsigned char p : pages) in += p & 1;
        resident = double(in) / double(pages.size());
      }
      ::munmap(map, size_t(info.st_size));
    }
  }
  ::close(fd);
  return resident;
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

// Mean, median, 90th and 95th percentile of one side's seeks, in milliseconds.
struct Spread {
  double mean = 0, median = 0, p90 = 0, p95 = 0;
};

Spread spread_of(std::vector<double> seconds) {
  Spread s;
  if (seconds.empty()) return s;
  std::sort(seconds.begin(), seconds.end());
  for (double v : seconds) s.mean += v;
  s.mean = s.mean / double(seconds.size()) * 1000;
  s.median = seconds[seconds.size() / 2] * 1000;
  s.p90 = seconds[std::min(seconds.size() - 1, seconds.size() * 90 / 100)] * 1000;
  s.p95 = seconds[std::min(seconds.size() - 1, seconds.size() * 95 / 100)] * 1000;
  return s;
}

// One line per side: median and 90th percentile, and both as a ratio of ours.
void print_against(const char* what, const char* side, const Spread& ours, const Spread& peer) {
  std::printf("%-6s %-14s median %6.3f ms  p90 %6.3f ms   ours / it: median %.2f x  p90 %.2f x\n", what, side,
              peer.median, peer.p90, ours.median / peer.median, ours.p90 / peer.p90);
}

void print_own(const char* what, const Spread& ours) {
  std::printf("%-6s %-14s median %6.3f ms  p90 %6.3f ms\n", what, "ours", ours.median, ours.p90);
}

// Reads the whole file through `url` in ranges of `step` bytes, so every
// chunk of it is cached; false when an answer falls short.
bool read_through(const std::string& url, long total, long step) {
  for (long at = 0; at < total; at += step) {
    long last = std::min(total, at + step) - 1;
    Transfer t = get(url, std::to_string(at) + "-" + std::to_string(last));
    if (long(t.bytes) != last - at + 1) return false;
  }
  return true;
}

// Whether the proxy's cache holds the byte at `offset` of the media, by its report's spans.
bool ours_holds(void* proxy, const char* media_id, long offset) {
  char* report = vod_proxy_cache_report(proxy, media_id);
  if (!report) return false;
  bool held = false;
  for (const char* at = std::strstr(report, "\"start\":"); at && !held; at = std::strstr(at + 1, "\"start\":")) {
    long start = 0, end = 0;
    if (std::sscanf(at, "\"start\":%ld,\"end\":%ld", &start, &end) == 2) held = offset >= start && offset < end;
  }
  zenthra_free_string(report);
  return held;
}

// Medians and 90th percentiles of the hits and the misses among one side's seeks.
void print_apart(const char* what, const char* side, const std::vector<double>& seconds,
                 const std::vector<bool>& hits) {
  std::vector<double> hit, miss;
  for (size_t i = 0; i < seconds.size(); ++i) (hits[i] ? hit : miss).push_back(seconds[i]);
  Spread h = spread_of(hit), m = spread_of(miss);
  std::printf("%-6s %-14s %3zu hits median %6.3f p90 %6.3f ms   %3zu misses median %6.3f p90 %6.3f ms\n", what, side,
              hit.size(), h.median, h.p90, miss.size(), m.median, m.p90);
}

// The seeks against the caching nginx: fresh caches first, then full ones.
void cached_seeks(void* proxy, const std::string& upstream_url, const std::string& caching_url, long total,
                  int hit_seeks, int miss_seeks) {
  const std::string ours = prepare(proxy, "seekcached", upstream_url);
  std::mt19937_64 random(1234);
  std::vector<double> ours_fresh, nginx_fresh;
  std::vector<bool> ours_fresh_hit, nginx_fresh_hit;
  for (int i = 0; i < 100; ++i) {
    std::string range = std::to_string(random() % uint64_t(total)) + "-";
    // By turns, so neither side always runs just after the other's
    // background fill; a pause lets each fill end before the next seek.
    for (int side = 0; side < 2; ++side) {
      bool hit = false;
      if ((side + i) % 2 == 0) {
        ours_fresh_hit.push_back(ours_holds(proxy, "seekcached", std::stol(range)));
        ours_fresh.push_back(first_byte_only(ours, range));
      } else {
        nginx_fresh.push_back(first_byte_only(caching_url, range, &hit));
        nginx_fresh_hit.push_back(hit);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
  }
  Spread ours_spread = spread_of(ours_fresh), nginx_spread = spread_of(nginx_fresh);
  std::printf("fresh  100 seeks on fresh caches\n");
  print_own("fresh", ours_spread);
  print_against("fresh", "caching nginx", ours_spread, nginx_spread);
  print_apart("fresh", "ours", ours_fresh, ours_fresh_hit);
  print_apart("fresh", "caching nginx", nginx_fresh, nginx_fresh_hit);

  // Full caches: every chunk and every slice read once more from the start.
  bool ours_full = read_through(ours, total, 4194304);
  bool nginx_full = read_through(caching_url, total, 4194304);
  char* report = vod_proxy_cache_report(proxy, "seekcached");
  std::printf("full   caches filled: ours %s, caching nginx %s; ours: %s\n", ours_full ? "yes" : "NO",
              nginx_full ? "yes" : "NO", report ? report : "?");
  if (report) zenthra_free_string(report);

  std::vector<double> ours_hit, nginx_hit, direct_hit;
  int nginx_hits = 0;
  for (int i = 0; i < hit_seeks; ++i) {
    std::string range = std::to_string(random() % uint64_t(total)) + "-";
    for (int side = 0; side < 3; ++side) {
      bool hit = false;
      switch ((side + i) % 3) {
        case 0: ours_hit.push_back(first_byte_only(ours, range)); break;
        case 1:
          nginx_hit.push_back(first_byte_only(caching_url, range, &hit));
          nginx_hits += hit;
          break;
        default: direct_hit.push_back(first_byte_only(upstream_url, range)); break;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ours_spread = spread_of(ours_hit);
  std::printf("hits   %d seeks on full caches (the caching nginx answered %d from its cache)\n", hit_seeks, nginx_hits);
  print_own("hits", ours_spread);
  print_against("hits", "caching nginx", ours_spread, spread_of(nginx_hit));
  print_against("hits", "nginx direct", ours_spread, spread_of(direct_hit));

  // Pure misses (for a profile of the miss path): the proxy's chunks of the
  // media dropped before each seek, nginx direct beside it.
  std::vector<double> ours_miss, direct_miss;
  for (int i = 0; i < miss_seeks; ++i) {
    std::string range = std::to_string(random() % uint64_t(total)) + "-";
    vod_proxy_clear_cache(proxy, "seekcached");
    ours_miss.push_back(first_byte_only(ours, range));
    direct_miss.push_back(first_byte_only(upstream_url, range));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));  // the chunk's fill ends
  }
  if (miss_seeks > 0) {
    ours_spread = spread_of(ours_miss);
    std::printf("misses %d seeks, the proxy's chunks dropped before each\n", miss_seeks);
    print_own("misses", ours_spread);
    print_against("misses", "nginx direct", ours_spread, spread_of(direct_miss));
  }
}

void print_spread(const char* what, const Spread& ours, const Spread& peer) {
  std::printf("%-6s median %.2f / %.2f ms   p95 %.2f / %.2f ms (proxy / peer)\n", what, ours.median, peer.median,
              ours.p95, peer.p95);
}

void print_ratio(const char* what, double ours, double peer, const char* unit, bool lower_is_better = false) {
  double ratio = lower_is_better ? peer / ours : ours / peer;
  std::printf("%-6s proxy %10.2f %s   nginx %10.2f %s   ratio %.2f x nginx\n", what, ours, unit, peer, unit, ratio);
}

}  // namespace

int main(int argc, char** argv) {
  std::string caching_base;
  if (argc > 2 && std::string(argv[1]) == "--caching") {
    caching_base = argv[2];
    argv[2] = argv[0];
    argv += 2;
    argc -= 2;
  }
  if (argc != 8 && argc != 9 && argc != 11) {
    std::fprintf(stderr,
                 "usage: %s [--caching <base>] <base> <big> <seek> <four1> <four2> <four3> <four4>"
                 " [paced base [large, path]]\n",
                 argv[0]);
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
  std::vector<double> ours_first, peer_first;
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
    ours_first.push_back(get(seek, range).first_byte);
    peer_first.push_back(get(base + argv[3], range).first_byte);
  }
  Spread ours_seek = spread_of(ours_first), peer_seek = spread_of(peer_first);
  print_ratio("seek", ours_seek.mean, peer_seek.mean, "ms  ", true);
  print_spread("seek", ours_seek, peer_seek);
  // PROXY_HIT_SEEKS: more hits than the 200 (for a profile of the hit path);
  // PROXY_MISS_SEEKS: that many pure misses after them (none unless set);
  // PROXY_SEEKS_ONLY=1: neither the four media nor the large file.
  const char* hit_seeks = std::getenv("PROXY_HIT_SEEKS");
  const char* miss_seeks = std::getenv("PROXY_MISS_SEEKS");
  if (!caching_base.empty()) {
    cached_seeks(proxy, base + argv[3], caching_base + argv[3], total, hit_seeks ? std::atoi(hit_seeks) : 200,
                 miss_seeks ? std::atoi(miss_seeks) : 0);
  }
  const char* only = std::getenv("PROXY_SEEKS_ONLY");
  const bool seeks_only = only && std::string(only) == "1";

  std::vector<std::string> ours, peers;
  for (int i = 0; i < 4 && !seeks_only; ++i) {
    ours.push_back(prepare(proxy, "four" + std::to_string(i), base + argv[4 + i]));
    peers.push_back(base + argv[4 + i]);
  }
  if (!ours.empty()) {
    double peer_four = four_at_once(peers);
    double ours_four = four_at_once(ours);
    print_ratio("four", ours_four, peer_four, "MB/s");
  }

  if (argc >= 9) {
    std::string paced_base = argv[8];
    std::string paced = prepare(proxy, "seekpaced", paced_base + argv[3]);
    std::mt19937_64 paced_random(7);
    std::vector<double> ours_paced, peer_paced;
    std::vector<bool> ours_paced_hit;
    for (int i = 0; i < seeks; ++i) {
      std::string range = std::to_string(paced_random() % uint64_t(total)) + "-";
      ours_paced_hit.push_back(ours_holds(proxy, "seekpaced", std::stol(range)));
      ours_paced.push_back(first_byte_only(paced, range));
      peer_paced.push_back(first_byte_only(paced_base + argv[3], range));
      std::this_thread::sleep_for(std::chrono::milliseconds(250));  // a viewer's seeks, not a flood
    }
    Spread ours_spread = spread_of(ours_paced), peer_spread = spread_of(peer_paced);
    double ours_ms = ours_spread.mean, peer_ms = peer_spread.mean;
    std::printf("paced  proxy %10.2f ms     upstream %7.2f ms     ratio %.2f x the paced upstream (20 Mbit/s)\n",
                ours_ms, peer_ms, ours_ms / peer_ms);
    print_spread("paced", ours_spread, peer_spread);
    std::printf("paced  median ratio %.2f x   p90 ratio %.2f x the paced upstream\n",
                ours_spread.median / peer_spread.median, ours_spread.p90 / peer_spread.p90);
    print_apart("paced", "ours", ours_paced, ours_paced_hit);
  }

  if (argc == 11 && !seeks_only) {
    const std::string large_path = argv[10];
    std::string large = prepare(proxy, "large", base + argv[9]);
    double nginx_left = drop_from_page_cache(large_path);
    Transfer nginx_disk = get(base + argv[9]);
    double ours_left = drop_from_page_cache(large_path);
    Transfer ours_disk = get(large);
    print_ratio("disk", mb_per_s(ours_disk.bytes, ours_disk.seconds), mb_per_s(nginx_disk.bytes, nginx_disk.seconds),
                "MB/s");
    std::printf("disk   %.2f GB cold from the disk; resident after the drop: %.0f%% before nginx, %.0f%% before the proxy\n",
                double(nginx_disk.bytes) / 1e9, nginx_left * 100, ours_left * 100);
  }

  vod_proxy_destroy(proxy);
  std::filesystem::remove_all(cache);
  return 0;
}
