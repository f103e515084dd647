#pragma once
// The on-disk store of downloaded HLS segments: one folder per master
// playlist URL ("<cache_dir>/hls_<16 digits of FNV-1a 64>/segments/") and one
// file per segment, named by the 64 hex digits of SHA-256 of its upstream
// URL, so no URL, token or credential reaches a file name and every name
// fits the file system.
//
// Writes go to a temporary file unique to the writer, are checked and then
// renamed into place: readers see no file or a complete segment,
// also when a player request and the prefetch download one segment at once.
//
// The segment folders count against the cache's global limit: after a store
// the oldest segment files of all HLS folders are removed until they fit in
// what the range cache leaves free. Threads: any; no lock of its own beyond
// the one that serialises the limit's sweep.

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vp {

class SegmentCache {
 public:
  // A temporary segment file nothing wrote for this long is a killed run's.
  static constexpr std::chrono::seconds kStaleTemporaryAge{120};

  // `budget` answers how many bytes the HLS folders may use now. The first
  // cache of a folder in a process removes the stale temporary files of its
  // streams.
  SegmentCache(std::string cache_dir, const std::string& master_url, std::function<int64_t()> budget);

  static std::string folder_name(const std::string& master_url);  // "hls_<digits>"
  static std::string segment_name(const std::string& segment_url);  // SHA-256 hex

  const std::string& folder() const { return folder_; }
  std::string path_of(const std::string& name) const { return folder_ + name; }
  bool contains(const std::string& name) const;
  std::optional<std::vector<uint8_t>> read(const std::string& name) const;
  // The size of a stored file, or nothing when there is none.
  std::optional<int64_t> size_of(const std::string& name) const;
  // `length` bytes from `offset` of a stored file; nothing when the file is
  // missing or shorter.
  std::optional<std::vector<uint8_t>> read_range(const std::string& name, int64_t offset, int64_t length) const;

  // A piece of an upstream resource (one byte range of it, inclusive) is
  // stored under its own name beside the resource's total length, so that
  // a ranged answer from the cache can name the length as upstream did.
  static std::string piece_name(const std::string& name, int64_t first, int64_t last);
  bool store_total_length(const std::string& name, int64_t total, std::string& error);
  std::optional<int64_t> total_length(const std::string& name) const;
  // False with `error` set when the file could not be written completely.
  bool store(const std::string& name, const std::vector<uint8_t>& data, std::string& error);

  // Removes the oldest segment files of every HLS folder under `cache_dir`
  // until their total is at most `max_bytes`. Answers the bytes left.
  static int64_t enforce_limit(const std::string& cache_dir, int64_t max_bytes);

 private:
  std::string cache_dir_;
  std::string folder_;
  std::function<int64_t()> budget_;
};

}  // namespace vp
