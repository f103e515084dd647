#pragma once
// The on-disk range cache of proxied VOD files: per media a ".meta" file with
// the total length and chunk files "<id>_<start>.chunk" of at most
// chunk_size bytes each, start a multiple of chunk_size. Files outlive the
// process; a media registered again finds its chunks.
//
// Byte count: every chunk file in the folder counts once, also the files of
// media that are not registered now (left by an earlier run or forgotten).
// Those unregistered media are evicted first, whole, oldest first, when the
// global cap is passed; after them the least recently used chunks of
// registered media, sparing the first chunk, the read-ahead window after the
// seek position and the file's tail.
//
// Media ids reach file names: only [A-Za-z0-9._-] without "..", checked by
// register_asset (std::invalid_argument otherwise).
//
// Open files: a chunk keeps the descriptor it was written or first read
// with, so the pieces of an answer and the next seek into it open nothing;
// at most kMaxOpenChunkFiles stay open, the least recently used closed
// first. A reader holds its chunk's file while it reads, so an eviction or
// a replacement meanwhile unlinks a file the reader still reads whole; the
// next lookup finds the record gone or new.
//
// Ownership: owned by the proxy core; the configuration reference must
// outlive the cache. Threads: every operation takes the one lock for its
// whole duration, file work included, but for store_chunk, which writes its
// side file before it takes the lock, and get_range, which reads its files
// after it (readers of one chunk never wait for each other's reads). The
// reads on a seek's way to its first bytes (total length, seek position,
// whole chunk, range) hand the server's intake on first when they would wait
// for the lock (server/intake_turn.h). Lock order: callers' locks (registry,
// prefetch) before this one; the log function is called with it held.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "proxy/vod_proxy_config.h"

namespace vp {

// An open chunk file; closed when the last holder lets go.
class ChunkFile {
 public:
  explicit ChunkFile(int fd) : fd_(fd) {}
  ~ChunkFile();
  ChunkFile(const ChunkFile&) = delete;
  ChunkFile& operator=(const ChunkFile&) = delete;
  int fd() const { return fd_; }

 private:
  const int fd_;
};

struct CachedChunk {
  int64_t start = 0;
  int32_t size = 0;
  std::string path;
  int64_t last_access = 0;
  std::shared_ptr<const ChunkFile> file;  // null while closed
};

struct CachedAsset {
  std::string media_id;
  std::string url;
  std::optional<int64_t> total_length;
  std::map<int64_t, CachedChunk> chunks;
  std::optional<int64_t> seek_position;
};

struct CacheReport {
  std::string media_id;
  int64_t total_bytes = 0;
  int64_t cached_bytes = 0;
  int64_t contiguous_bytes = 0;
  std::vector<std::pair<int64_t, int64_t>> spans;  // [start, end)
  std::string to_json() const;
};

// [A-Za-z0-9._-]+ without "..": safe as the start of a file name.
bool is_safe_media_id(const std::string& media_id);

class MediaCache {
 public:
  static constexpr size_t kMaxOpenChunkFiles = 64;
  using LogSink = std::function<void(const std::string&)>;
  using Span = std::pair<int64_t, int64_t>;

  // Creates the folder (one level) and counts the chunk files already in it.
  MediaCache(const VodProxyConfig& config, LogSink log);

  // A new record loads the media's files; an existing one keeps everything
  // but its URL, which is replaced (a fresh token).
  void register_asset(const std::string& media_id, const std::string& url);
  // Drops the record; its files stay and count as unregistered media.
  void forget_asset(const std::string& media_id);
  void set_total_length(const std::string& media_id, int64_t total);
  std::optional<int64_t> get_total_length(const std::string& media_id);
  void set_seek_position(const std::string& media_id, int64_t position);
  bool has_chunk(const std::string& media_id, int64_t offset);
  // A chunk file of the full chunk size, or one that reaches the known end.
  bool has_whole_chunk(const std::string& media_id, int64_t offset);
  std::optional<CachedChunk> get_chunk(const std::string& media_id, int64_t offset);
  bool has_gap(const std::string& media_id, int64_t start, int64_t end);
  std::vector<Span> missing_ranges(const std::string& media_id, int64_t start, int64_t end);
  // The bytes held contiguously from start within [start, end); empty when
  // the first byte is missing or the media is unknown.
  std::optional<std::vector<uint8_t>> get_range(const std::string& media_id, int64_t start, int64_t end);
  // Bytes that lie within one chunk; refused when they would leave a hole at
  // the start of a new chunk file. Applies both caps afterwards.
  void put_chunk(const std::string& media_id, int64_t offset, const uint8_t* data, size_t size);
  // A whole chunk at a chunk start, replacing any file there. Written to a
  // side file (".part", removed at start-up when left) and renamed, so the
  // folder never holds a short chunk file from a cut write. Applies both
  // caps afterwards.
  void store_chunk(const std::string& media_id, int64_t chunk_start, const uint8_t* data, size_t size);
  CacheReport report(const std::string& media_id);
  std::string stats();
  void clear(const std::string& media_id);
  void clear_all();

  int64_t used_bytes();

 private:
  struct UnregisteredMedia {
    std::vector<CachedChunk> chunks;
    bool has_meta = false;
    int64_t last_access = 0;
  };

  void log(const std::string& line) const;
  int64_t now();
  int64_t align(int64_t offset) const { return offset - offset % config_.chunk_size; }
  std::string file_path(const std::string& name) const { return config_.cache_dir + "/" + name; }
  void scan_folder();
  void load_from_disk(CachedAsset& asset);
  // Keeps `fd` as the chunk's open file, closing the least recently used
  // others beyond kMaxOpenChunkFiles.
  void keep_open(CachedChunk& chunk, int fd);
  size_t open_files() const;
  bool may_evict(const CachedAsset& asset, const CachedChunk& chunk) const;
  void enforce_asset_cap(CachedAsset& asset);
  void enforce_global_cap();
  bool evict_oldest_unregistered();
  size_t chunk_count() const;

  const VodProxyConfig& config_;
  LogSink log_;
  std::mutex mutex_;
  std::map<std::string, CachedAsset> assets_;
  std::map<std::string, UnregisteredMedia> unregistered_;
  int64_t total_bytes_ = 0;
  int64_t clock_ = 0;
};

}  // namespace vp
