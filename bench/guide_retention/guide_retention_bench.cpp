// guide_retention_bench FOLDER CHANNELS PROGRAMMES: a guide of CHANNELS
// channels with PROGRAMMES hour-long programmes each, half of them ended
// more than 12 hours ago, and a catalogue whose first tenth of channels keep
// a 7-day archive. Times the retention pass (one statement in one
// transaction) beside its peer, the way it ran before: one delete per
// channel in autocommit, each followed by a recount of the events and a
// write of `meta`. Each runs on its own fresh copy of the guide.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench_support.h"
#include "content/content_store.h"
#include "epg/epg_retention.h"
#include "epg/epg_store.h"

namespace {

void fill_guide(catalog::epg::EpgStore& store, int channels, int programmes, int64_t now) {
  // Ends on the half hour, so the cutoff never falls on one.
  const int64_t first = now - int64_t{programmes / 2} * 3600 - 12 * 3600 + 1800;
  store.begin_batch();
  for (int c = 0; c < channels; ++c) {
    const std::string id = "ch" + std::to_string(c);
    for (int p = 0; p < programmes; ++p) {
      const int64_t start = first + int64_t{p} * 3600;
      store.insert_event(id, start, start + 3600, "Programme " + std::to_string(p), "");
    }
  }
  store.commit_batch();
}

void fill_catalogue(catalog::content::ContentStore& content, int channels) {
  catalog::content::ProviderRecord provider;
  provider.name = "Bench";
  provider.type = "m3u";
  provider.url = "http://127.0.0.1:9/list.m3u";
  const int64_t id = content.create_or_get_provider_struct(provider);
  std::string playlist = "#EXTM3U\n";
  for (int c = 0; c < channels / 10; ++c) {
    playlist += "#EXTINF:-1 tvg-id=\"ch" + std::to_string(c) + "\" tvg-rec=\"1\" tvg-archive=\"7\",C" +
                std::to_string(c) + "\nhttp://127.0.0.1:9/" + std::to_string(c) + ".ts\n";
  }
  content.ingest_m3u(id, playlist.data(), playlist.size());
}

// The retention as it ran before this pass: per channel, in autocommit.
int64_t per_channel(catalog::content::ContentStore& content, catalog::epg::EpgStore& store, int64_t now) {
  const int64_t default_cutoff = now - 12 * 3600;
  const int64_t archive_cutoff = now - 7 * 86400;
  int64_t deleted = 0;
  const auto ids = store.list_channel_ids();
  const int archived = content.count_content(1, "channels", std::nullopt);
  for (const std::string& id : ids) {
    const bool keeps_archive = std::stoi(id.substr(2)) < archived;
    deleted += store.prune_channel(id, keeps_archive ? archive_cutoff : default_cutoff);
  }
  return deleted;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: guide_retention_bench FOLDER CHANNELS PROGRAMMES\n");
    return 2;
  }
  bench::table();
  const std::filesystem::path folder = argv[1];
  const int channels = std::stoi(argv[2]);
  const int programmes = std::stoi(argv[3]);
  const int64_t now = catalog::epg::unix_now();
  catalog::content::ContentStore content((folder / "content.db").string());
  fill_catalogue(content, channels);

  // The core logs on stdout: the figures go on a line of their own at the end.
  std::string figures;
  auto timed = [&](const char* name, auto&& prune) {
    const std::string path = (folder / (std::string(name) + ".sqlite")).string();
    auto store = catalog::epg::EpgStore::open(path);
    fill_guide(*store, channels, programmes, now);
    const int64_t before = catalog::epg::count_events(store->db);
    const auto start = std::chrono::steady_clock::now();
    const int64_t deleted = prune(*store);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    char line[256];
    std::snprintf(line, sizeof line, "%s_seconds=%.3f %s_deleted=%lld %s_events=%lld ", name, seconds, name,
                  static_cast<long long>(deleted), name, static_cast<long long>(before));
    figures += line;
  };
  timed("one_pass", [&](catalog::epg::EpgStore& store) {
    return static_cast<int64_t>(catalog::epg::run_retention_policy(content, store, 12));
  });
  timed("per_channel", [&](catalog::epg::EpgStore& store) { return per_channel(content, store, now); });
  std::fflush(stdout);
  std::printf("\n%s\n", figures.c_str());
  return 0;
}
