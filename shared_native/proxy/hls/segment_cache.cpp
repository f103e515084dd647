/*
 * Stores, reads and evicts HLS segments as plain files, with no index in memory: the file system
 * is the only record, so a file removed by a sweep simply reads as missing. `store` commits the
 * file first and then applies the size limit across all stream folders. Byte ranges and total
 * lengths take the same path under names derived from the segment's name, so each is aged and
 * removed on its own. State shared between instances is limited to the set of folders already
 * cleaned and the mutex around the limit sweep.
 */
#include "proxy/hls/segment_cache.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include "http/body_file.h"
#include "http/http_cache.h"

namespace vp {

namespace fs = std::filesystem;

namespace {

// One mutex for all instances, since each sweep covers every stream folder; two at once would
// count and remove the same files.
std::mutex& sweep_mutex() {
  static std::mutex mutex;
  return mutex;
}

// The temporary files a killed run left in every stream's segment folder:
// nothing else removes them (the size limit counts whole segments only).
// Once per folder and process, at its first cache.
void sweep_once(const std::string& cache_dir) {
  static std::mutex mutex;
  static std::set<std::string> swept;
  {
    // The lock covers only the set, not the scan below. A second cache of the same folder may
    // therefore continue while the first is still cleaning.
    std::lock_guard lock(mutex);
    if (!swept.insert(cache_dir).second) return;
  }
  std::error_code error;
  for (fs::directory_iterator it(cache_dir, error), end; !error && it != end; it.increment(error)) {
    if (it->path().filename().string().rfind("hls_", 0) != 0) continue;
    catalog::http::sweep_stale_body_files((it->path() / "segments").string(), SegmentCache::kStaleTemporaryAge);
  }
}

}  // namespace

// `folder_` is built from the member `cache_dir_`, because the parameter of that name has already
// been moved from. The segment folder itself is not created until the first store.
SegmentCache::SegmentCache(std::string cache_dir, const std::string& master_url, std::function<int64_t()> budget)
    : cache_dir_(std::move(cache_dir)),
      folder_(cache_dir_ + "/" + folder_name(master_url) + "/segments/"),
      budget_(std::move(budget)) {
  sweep_once(cache_dir_);
}

std::string SegmentCache::folder_name(const std::string& master_url) {
  uint64_t hash = 14695981039346656037ULL;
  for (unsigned char c : master_url) {
    hash ^= c;
    hash *= 1099511628211ULL;
  }
  // The hash is printed in decimal and cut to its first 16 digits: 14695981039346656037 becomes
  // "hls_1469598103934665". Changing this orphans the folders already on disk.
  return "hls_" + std::to_string(hash).substr(0, 16);
}

std::string SegmentCache::segment_name(const std::string& segment_url) {
  return catalog::http::HttpCache::sha256_hex(segment_url);
}

bool SegmentCache::contains(const std::string& name) const {
  std::error_code error;
  return fs::is_regular_file(path_of(name), error);
}

std::optional<std::vector<uint8_t>> SegmentCache::read(const std::string& name) const {
  // Opening at the end makes tellg return the file size; the seek back to 0 must come before the
  // read.
  std::ifstream in(path_of(name), std::ios::binary | std::ios::ate);
  if (!in) return std::nullopt;
  std::streamoff size = in.tellg();
  if (size < 0) return std::nullopt;
  std::vector<uint8_t> data(static_cast<size_t>(size));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(data.data()), size)) return std::nullopt;
  return data;
}

std::optional<int64_t> SegmentCache::size_of(const std::string& name) const {
  std::error_code error;
  const fs::path path = path_of(name);
  if (!fs::is_regular_file(path, error)) return std::nullopt;
  const auto size = fs::file_size(path, error);
  if (error) return std::nullopt;
  return int64_t(size);
}

std::optional<std::vector<uint8_t>> SegmentCache::read_range(const std::string& name, int64_t offset,
                                                             int64_t length) const {
  // A negative length would turn into a huge size in the cast below.
  if (offset < 0 || length < 0) return std::nullopt;
  std::ifstream in(path_of(name), std::ios::binary);
  if (!in) return std::nullopt;
  in.seekg(offset);
  std::vector<uint8_t> data(static_cast<size_t>(length));
  // A short read fails as a whole: 20 bytes from offset 90 of a 100-byte file give nothing, not
  // the last 10.
  if (!in || !in.read(reinterpret_cast<char*>(data.data()), length)) return std::nullopt;
  return data;
}

// Both ends are inclusive, so "-0-1023" names a piece of 1024 bytes.
std::string SegmentCache::piece_name(const std::string& name, int64_t first, int64_t last) {
  return name + "-" + std::to_string(first) + "-" + std::to_string(last);
}

bool SegmentCache::store_total_length(const std::string& name, int64_t total, std::string& error) {
  const std::string text = std::to_string(total);
  return store(name + ".length", std::vector<uint8_t>(text.begin(), text.end()), error);
}

std::optional<int64_t> SegmentCache::total_length(const std::string& name) const {
  auto text = read(name + ".length");
  if (!text || text->empty() || text->size() > 19) return std::nullopt;
  int64_t value = 0;
  for (uint8_t c : *text) {
    // Any other character, even a sign or line break, makes the length unknown.
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

bool SegmentCache::store(const std::string& name, const std::vector<uint8_t>& data, std::string& error) {
  std::error_code fs_error;
  fs::create_directories(folder_, fs_error);
  if (fs_error) {
    error = "Failed to create segment folder: " + fs_error.message();
    return false;
  }
  catalog::http::BodyFile file(path_of(name));
  // The order matters: the commit is reached only after every byte was written.
  if (!file.ok() || !file.write_all(std::string_view(reinterpret_cast<const char*>(data.data()), data.size())) ||
      !file.commit()) {
    error = "Failed to write segment cache file: " + file.error();
    return false;
  }
  // True means the file was written, not that it is still there: the sweep counts it and may
  // remove it if the budget is small. Without a budget function nothing is evicted.
  if (budget_) enforce_limit(cache_dir_, budget_());
  return true;
}

int64_t SegmentCache::enforce_limit(const std::string& cache_dir, int64_t max_bytes) {
  std::lock_guard lock(sweep_mutex());
  struct Entry {
    fs::file_time_type time;
    int64_t size;
    fs::path path;
  };
  std::vector<Entry> entries;
  int64_t total = 0;
  std::error_code error;
  for (fs::directory_iterator it(cache_dir, error), end; !error && it != end; it.increment(error)) {
    if (it->path().filename().string().rfind("hls_", 0) != 0) continue;
    // A separate error code, so a stream folder without segments does not end the outer loop.
    std::error_code inner;
    for (fs::directory_iterator seg(it->path() / "segments", inner), seg_end; !inner && seg != seg_end;
         seg.increment(inner)) {
      // Temporary files may still be in use by a writer.
      if (seg->path().extension() == ".tmp") continue;
      std::error_code stat_error;
      int64_t size = int64_t(seg->file_size(stat_error));
      if (stat_error) continue;
      entries.push_back({seg->last_write_time(stat_error), size, seg->path()});
      total += size;
    }
  }
  if (total <= max_bytes) return total;
  // Age is the last write time, so reading a segment does not protect it.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.time < b.time; });
  // With 40, 30 and 50 bytes, oldest first, and a limit of 60, the total falls from 120 to 80 to
  // 50 and the third file stays.
  for (const Entry& entry : entries) {
    if (total <= max_bytes) break;
    std::error_code remove_error;
    // Only a successful removal lowers the total, so a file that cannot be deleted makes the loop
    // go on to newer ones.
    if (fs::remove(entry.path, remove_error)) total -= entry.size;
  }
  return total;
}

}  // namespace vp
