// Zapping through the proxy's live sessions against the channel itself.
//
//   live_zap_bench relay <source.ts> <port file> [mux rate, default 20M]
//     runs the channel: ffmpeg paces the file (looped) at the constant mux
//     rate out of a loopback relay; writes the port, runs until SIGTERM.
//   live_zap_bench measure <channel base URL> <work dir> <zaps>
//     in one run: time to the first byte and to cvlc's first picture, each
//     through a fresh live session (a zap: the provider's previous session
//     is stopped by the next start) and straight from the channel, medians
//     and the ratio; then the CPU and RSS of this process while it serves 4
//     and 20 sessions, each to one curl reader.
//
// Every wait is bounded; a zap that does not finish in 30 s fails the run.

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "frame/vyk_functions.h"
#include "proxy/http_fetcher.h"
#include "proxy/proxy_core.h"
#include "support/live_ts_relay.h"
#include "support/vlc_player.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kZapLimitMs = 30000;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "live_zap: %s\n", why.c_str());
  std::exit(1);
}

// Milliseconds from now to the first body byte of a GET of `url`.
double first_byte_ms(const std::string& url) {
  auto start = Clock::now();
  bool got = false;
  vp::HttpFetcher().fetch(url, 0, -1, {}, kZapLimitMs, vp::RetryPolicy{0, 0, false},
                          [&](const vp::HttpFetchResult& head, const uint8_t*, size_t size) {
                            got = head.status == 200 && size > 0;
                            return false;
                          });
  if (!got) fail("no first byte from " + url);
  return ms_since(start);
}

// Milliseconds until cvlc, started at `start`, saved its first picture.
double first_frame_ms(const std::string& work, const std::string& url, Clock::time_point start) {
  testing_support::VlcFramePlayer player(work, url, 1000000);
  while (player.frames() == 0) {
    if (ms_since(start) > kZapLimitMs) fail("no picture from " + url + "\n" + player.log());
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return ms_since(start);
}

std::string take(char* text) {
  if (!text) fail(std::string("live start failed: ") + vod_proxy_get_last_error());
  std::string copy = text;
  zenthra_free_string(text);
  return copy;
}

double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
  }
  return 0;
}

pid_t spawn_reader(const std::string& url) {
  const char* argv[] = {"curl", "-s", "-o", "/dev/null", "--max-time", "120", url.c_str(), nullptr};
  pid_t pid = -1;
  if (posix_spawnp(&pid, "curl", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) fail("cannot run curl");
  return pid;
}

void load(void* proxy, const std::string& base, int sessions) {
  auto& core = *static_cast<vp::ProxyCore*>(proxy);
  std::vector<pid_t> readers;
  for (int p = 1; p <= sessions; ++p) {
    std::string local = take(vod_proxy_iptv_start_url(proxy, 1000 + p, 1, (base + "/load" + std::to_string(p) + ".ts").c_str()));
    readers.push_back(spawn_reader(local));
  }
  std::this_thread::sleep_for(std::chrono::seconds(4));  // past the start threshold of every session
  auto bytes = [&] {
    int64_t total = 0;
    for (int p = 1; p <= sessions; ++p) {
      if (auto session = core.live_sessions().find(vp::ProxyManager::session_key(1000 + p, 1))) {
        total += session->stats().total_bytes_received;
      }
    }
    return total;
  };
  const double cpu_before = cpu_seconds();
  const int64_t bytes_before = bytes();
  const auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(10));
  const double wall = ms_since(start) / 1000;
  const double cpu = cpu_seconds() - cpu_before;
  const double mbit = (bytes() - bytes_before) * 8 / wall / 1e6;
  std::printf("%2d sessions: CPU %5.1f%% of one core, RSS %6.1f MiB (peak %6.1f MiB), %7.1f Mbit/s in\n", sessions,
              100 * cpu / wall, status_kib("VmRSS:") / 1024.0, status_kib("VmHWM:") / 1024.0, mbit);
  for (pid_t pid : readers) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
  for (int p = 1; p <= sessions; ++p) vod_proxy_iptv_stop(proxy, 1000 + p, 1);
}

int relay(const std::string& source, const std::string& port_file, const std::string& mux_rate) {
  // Blocked in every thread, then waited for: a kill ends the channel and its ffmpeg in order.
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, SIGTERM);
  sigaddset(&ending, SIGINT);
  pthread_sigmask(SIG_BLOCK, &ending, nullptr);
  testing_support::LiveTsRelay channel("-re -stream_loop -1 -i " + source + " -c copy", "-muxrate " + mux_rate);
  if (!channel.wait_for_bytes(188 * 1000, 30000)) fail("the channel produced nothing");
  std::ofstream(port_file + ".tmp") << channel.port() << "\n";
  std::rename((port_file + ".tmp").c_str(), port_file.c_str());
  int signal_number = 0;
  sigwait(&ending, &signal_number);
  return 0;
}

int measure(const std::string& base, const std::string& work, int zaps) {
  void* proxy = vod_proxy_create((work + "/cache").c_str(), "{}");
  if (!proxy) fail(std::string("no proxy: ") + vod_proxy_get_last_error());

  std::vector<double> direct_byte, proxy_byte, direct_frame, proxy_frame;
  for (int i = 1; i <= zaps; ++i) {
    direct_byte.push_back(first_byte_ms(base + "/direct.ts"));
    auto start = Clock::now();
    std::string local = take(vod_proxy_iptv_start_url(proxy, 1, i, (base + "/ch" + std::to_string(i) + ".ts").c_str()));
    vp::HttpFetcher().fetch(local, 0, -1, {}, kZapLimitMs, vp::RetryPolicy{0, 0, false},
                            [](const vp::HttpFetchResult&, const uint8_t*, size_t) { return false; });
    proxy_byte.push_back(ms_since(start));
  }
  for (int i = 1; i <= zaps; ++i) {
    direct_frame.push_back(first_frame_ms(work + "/direct" + std::to_string(i), base + "/direct.ts", Clock::now()));
    auto start = Clock::now();
    std::string local =
        take(vod_proxy_iptv_start_url(proxy, 1, 100 + i, (base + "/ch" + std::to_string(100 + i) + ".ts").c_str()));
    proxy_frame.push_back(first_frame_ms(work + "/proxy" + std::to_string(i), local, start));
  }
  vod_proxy_iptv_stop(proxy, 1, 100 + zaps);
  const double pb = median(proxy_byte), db = median(direct_byte), pf = median(proxy_frame), df = median(direct_frame);
  std::printf("zap to first byte   proxy %8.1f ms   channel direct %8.1f ms   ratio %6.2f  (median of %d)\n", pb, db,
              pb / db, zaps);
  std::printf("zap to first frame  proxy %8.1f ms   cvlc direct    %8.1f ms   ratio %6.2f  (median of %d, cvlc)\n", pf,
              df, pf / df, zaps);
  load(proxy, base, 4);
  load(proxy, base, 20);
  vod_proxy_destroy(proxy);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "relay" && (argc == 4 || argc == 5)) return relay(argv[2], argv[3], argc == 5 ? argv[4] : "20M");
  if (mode == "measure" && argc == 5) return measure(argv[2], argv[3], std::max(1, std::atoi(argv[4])));
  std::fprintf(stderr, "usage: live_zap_bench relay <source.ts> <port file> | measure <base URL> <work dir> <zaps>\n");
  return 2;
}
