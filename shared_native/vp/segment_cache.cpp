/*
 * Keeps segments as files below the cache directory, in a folder named after the master URL's
 * hash, each file named after its own URL's hash. store() writes a temporary file, renames it into
 * place and then, when a budget callback is set, runs enforce_limit over the whole cache
 * directory. That sweep covers the folders of other master URLs too, so a segment stored earlier
 * can be gone by the time read() asks for it.
 */
#include "vp/segment_cache.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "http/http_cache.h"

namespace vp {

namespace fs = std::filesystem;

namespace {

std::mutex& sweep_mutex() {
  static std::mutex mutex;
  return mutex;
}

bool write_all(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= size_t(n);
  }
  return true;
}

}  // namespace

// folder_ is built from the member cache_dir_, as the parameter has been moved from; cache_dir_
// must stay declared before folder_.
SegmentCache::SegmentCache(std::string cache_dir, const std::string& master_url, std::function<int64_t()> budget)
    : cache_dir_(std::move(cache_dir)),
      folder_(cache_dir_ + "/" + folder_name(master_url) + "/segments/"),
      budget_(std::move(budget)) {}

// 64-bit FNV-1a, cut to the first 16 decimal digits: a hash of 14695981039346656037 gives
// "hls_1469598103934665". enforce_limit finds the folders by this "hls_" prefix, so change both
// together.
std::string SegmentCache::folder_name(const std::string& master_url) {
  uint64_t hash = 14695981039346656037ULL;
  for (unsigned char c : master_url) {
    hash ^= c;
    hash *= 1099511628211ULL;
  }
  return "hls_" + std::to_string(hash).substr(0, 16);
}

std::string SegmentCache::segment_name(const std::string& segment_url) {
  return catalog::http::HttpCache::sha256_hex(segment_url);
}

bool SegmentCache::contains(const std::string& name) const {
  std::error_code error;
  return fs::is_regular_file(path_of(name), error);
}

// Opening at the end makes tellg() the file size. An empty file gives an empty vector, not
// nullopt.
std::optional<std::vector<uint8_t>> SegmentCache::read(const std::string& name) const {
  std::ifstream in(path_of(name), std::ios::binary | std::ios::ate);
  if (!in) return std::nullopt;
  std::streamoff size = in.tellg();
  if (size < 0) return std::nullopt;
  std::vector<uint8_t> data(static_cast<size_t>(size));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(data.data()), size)) return std::nullopt;
  return data;
}

bool SegmentCache::store(const std::string& name, const std::vector<uint8_t>& data, std::string& error) {
  static std::atomic<uint64_t> counter{0};
  std::error_code fs_error;
  fs::create_directories(folder_, fs_error);
  if (fs_error) {
    error = "Failed to create segment folder: " + fs_error.message();
    return false;
  }
  std::string final_path = path_of(name);
  // Process id and counter keep concurrent writers of one segment on separate files, which O_EXCL
  // requires.
  std::string temporary = final_path + "." + std::to_string(::getpid()) + "-" + std::to_string(++counter) + ".tmp";
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = "Failed to create segment cache file: " + std::string(std::strerror(errno));
    return false;
  }
  bool written = write_all(fd, data.data(), data.size()) && ::fsync(fd) == 0;
  // Saved at once, since close() may overwrite errno.
  int write_errno = errno;
  // close() stands first so that the descriptor is released after a failed write too.
  written = (::close(fd) == 0) && written;
  if (!written) {
    error = "Failed to write segment cache file: " + std::string(std::strerror(write_errno));
    ::unlink(temporary.c_str());
    return false;
  }
  // The rename stays within one folder and replaces the target in one step, so a reader never
  // opens a half-written segment.
  if (::rename(temporary.c_str(), final_path.c_str()) != 0) {
    error = "Failed to rename segment cache file: " + std::string(std::strerror(errno));
    ::unlink(temporary.c_str());
    return false;
  }
  if (budget_) enforce_limit(cache_dir_, budget_());
  return true;
}

// Deletes the files written longest ago until the total fits, and returns the bytes left. With
// three 40-byte files and a limit of 100, the oldest goes and 80 is returned.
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
    std::error_code inner;
    for (fs::directory_iterator seg(it->path() / "segments", inner), seg_end; !inner && seg != seg_end;
         seg.increment(inner)) {
      // Still being written; removing it would make the writer's rename fail.
      if (seg->path().extension() == ".tmp") continue;
      std::error_code stat_error;
      int64_t size = int64_t(seg->file_size(stat_error));
      if (stat_error) continue;
      entries.push_back({seg->last_write_time(stat_error), size, seg->path()});
      total += size;
    }
  }
  if (total <= max_bytes) return total;
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.time < b.time; });
  for (const Entry& entry : entries) {
    if (total <= max_bytes) break;
    std::error_code remove_error;
    // A file that could not be removed still counts, so the loop goes on to the next oldest.
    if (fs::remove(entry.path, remove_error)) total -= entry.size;
  }
  return total;
}

}  // namespace vp
