/*
 * Stores media chunks as files in one folder and keeps the books on them in memory: sizes, last
 * use, open descriptors and the running total_bytes_. The folder scan enters media as
 * unregistered; register_asset moves them into assets_ and forget_asset moves them back, with
 * their chunks counted all the while. Both ways of writing a chunk update the books first and then
 * apply the per-asset cap and the global cap. mutex_ guards the books, while get_range reads and
 * store_chunk writes file contents outside it.
 */
#include "proxy/vod/media_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "frame/json_writer.h"
#include "server/intake_turn.h"

namespace vp {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kChunkSuffix = ".chunk";
constexpr std::string_view kMetaSuffix = ".meta";
constexpr std::string_view kPartSuffix = ".part";

bool ends_with(std::string_view text, std::string_view suffix) {
  // The length test has to come first: for a shorter text the subtraction would wrap and compare
  // would throw.
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// "<id>_<digits>.chunk": the id and the start, or nothing for any other name.
std::optional<std::pair<std::string, int64_t>> parse_chunk_name(std::string_view name) {
  if (!ends_with(name, kChunkSuffix)) return std::nullopt;
  std::string_view stem = name.substr(0, name.size() - kChunkSuffix.size());
  // A media id may itself contain underscores, so the last one separates the start: "a_b_0.chunk"
  // gives "a_b" and 0.
  size_t underscore = stem.rfind('_');
  if (underscore == std::string_view::npos || underscore == 0 || underscore + 1 == stem.size()) return std::nullopt;
  std::string_view digits = stem.substr(underscore + 1);
  // from_chars would accept a leading minus sign, so the digits are checked beforehand.
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  int64_t start = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), start);
  // A start too large for int64_t is reported as an error here, and the name then counts as no
  // chunk.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return std::make_pair(std::string(stem.substr(0, underscore)), start);
}

void remove_file(const std::string& path) {
  std::error_code ignored;
  // With an error_code, a file that is already gone or cannot be removed does not throw; callers
  // update their books either way.
  fs::remove(path, ignored);
}

}  // namespace

ChunkFile::~ChunkFile() {
  // Runs when the last shared owner lets go, so a read in progress keeps its descriptor after the
  // cache has dropped the chunk.
  if (fd_ >= 0) ::close(fd_);
}

// The id becomes part of file names in the cache folder, so separators are kept out by the list of
// allowed characters and ".." by the search, which also refuses "a..b".
bool is_safe_media_id(const std::string& media_id) {
  if (media_id.empty() || media_id.find("..") != std::string::npos) return false;
  for (char c : media_id) {
    bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                   c == '_' || c == '-';
    if (!allowed) return false;
  }
  return true;
}

std::string CacheReport::to_json() const {
  catalog::json::JsonWriter w;
  w.begin_object();
  w.field_string("media_id", media_id);
  w.field_int("total_bytes", total_bytes);
  w.field_int("cached_bytes", cached_bytes);
  w.field_int("contiguous_bytes", contiguous_bytes);
  w.key("spans");
  w.begin_array();
  for (const auto& [start, end] : spans) {
    w.begin_object();
    w.field_int("start", start);
    w.field_int("end", end);
    w.end_object();
  }
  w.end_array();
  w.end_object();
  return w.take();
}

MediaCache::MediaCache(const VodProxyConfig& config, LogSink log) : config_(config), log_(std::move(log)) {
  std::error_code ignored;
  // Creates only the last level of the path. A failure is not reported here, but scan_folder logs
  // a folder it cannot open.
  fs::create_directory(config_.cache_dir, ignored);
  std::lock_guard lock(mutex_);
  scan_folder();
}

void MediaCache::log(const std::string& line) const {
  if (log_) log_(line);
}

// A counter instead of wall time: each call gives a larger number, so last_access orders uses
// without ties. Callers hold mutex_.
int64_t MediaCache::now() { return ++clock_; }

void MediaCache::scan_folder() {
  std::error_code error;
  fs::directory_iterator it(config_.cache_dir, error), end;
  for (; !error && it != end; it.increment(error)) {
    if (!it->is_regular_file(error)) continue;
    std::string name = it->path().filename().string();
    if (ends_with(name, kPartSuffix)) {
      remove_file(it->path().string());  // a write cut by the end of an earlier run
      continue;
    }
    if (ends_with(name, kMetaSuffix)) {
      std::string id = name.substr(0, name.size() - kMetaSuffix.size());
      // A medium with nothing but a meta file gets an entry too, so that eviction can find and
      // remove that file.
      if (is_safe_media_id(id)) unregistered_[id].has_meta = true;
      continue;
    }
    auto parsed = parse_chunk_name(name);
    // Chunks are looked up by multiples of the chunk size. With a size of 1000, "a_500.chunk"
    // could not be found again, so it is neither listed nor counted.
    if (!parsed || !is_safe_media_id(parsed->first) || parsed->second % config_.chunk_size != 0) continue;
    uintmax_t size = it->file_size(error);
    if (error) break;
    UnregisteredMedia& media = unregistered_[parsed->first];
    // No descriptor is opened during the scan; get_range opens the file when it is first read.
    media.chunks.push_back({parsed->second, int32_t(size), it->path().string(), now(), nullptr});
    // Reuses the stamp just given to this chunk, which is the newest of the medium so far.
    media.last_access = clock_;
    total_bytes_ += int64_t(size);
  }
  if (error) log("[Cache] Error loading from disk: " + error.message());
}

void MediaCache::load_from_disk(CachedAsset& asset) {
  std::ifstream meta(file_path(asset.media_id + std::string(kMetaSuffix)));
  int64_t total = 0;
  // A missing or unreadable meta file leaves the length unknown, and registration goes on.
  if (meta && (meta >> total)) {
    asset.total_length = total;
    log("[Cache] Loaded total length for " + asset.media_id + ": " + std::to_string(total));
  }
  // Files seen in the folder (at start or after a forget) are already counted.
  auto known = unregistered_.find(asset.media_id);
  if (known != unregistered_.end()) {
    for (CachedChunk& chunk : known->second.chunks) {
      // Registering counts as a use: these chunks become newer than everything touched before.
      chunk.last_access = now();
      asset.chunks[chunk.start] = chunk;
    }
    // The entry has to go, or evict_oldest_unregistered could delete files that the asset now
    // relies on.
    unregistered_.erase(known);
  }
  if (!asset.chunks.empty()) {
    log("[Cache] Loaded " + std::to_string(asset.chunks.size()) + " chunks for " + asset.media_id);
  }
}

void MediaCache::register_asset(const std::string& media_id, const std::string& url) {
  // Checked before the id reaches a file path or the tables; a bad id throws and changes nothing.
  if (!is_safe_media_id(media_id)) throw std::invalid_argument("Invalid media id");
  std::lock_guard lock(mutex_);
  auto it = assets_.find(media_id);
  if (it != assets_.end()) {
    // A known medium keeps its chunks, length and seek position, and only the address is replaced.
    it->second.url = url;
    return;
  }
  CachedAsset& asset = assets_[media_id];
  asset.media_id = media_id;
  asset.url = url;
  load_from_disk(asset);
}

void MediaCache::forget_asset(const std::string& media_id) {
  std::lock_guard lock(mutex_);
  auto it = assets_.find(media_id);
  if (it == assets_.end()) return;
  // The files stay on disk and in total_bytes_, but as unregistered media they are the first to go
  // when the global cap is exceeded.
  UnregisteredMedia& left = unregistered_[media_id];
  left.has_meta = true;
  for (auto& [start, chunk] : it->second.chunks) {
    chunk.file.reset();  // a media nobody plays holds no descriptors
    left.chunks.push_back(chunk);
    // Chunks are walked by start, not by age, so the newest stamp has to be searched for.
    left.last_access = std::max(left.last_access, chunk.last_access);
  }
  assets_.erase(it);
}

void MediaCache::set_total_length(const std::string& media_id, int64_t total) {
  std::lock_guard lock(mutex_);
  auto it = assets_.find(media_id);
  if (it == assets_.end()) return;
  it->second.total_length = total;
  // Written to disk so that load_from_disk finds the length in a later run. If the file cannot be
  // opened, the length in memory still holds.
  std::ofstream meta(file_path(media_id + std::string(kMetaSuffix)), std::ios::trunc);
  if (meta) meta << total;
}

std::optional<int64_t> MediaCache::get_total_length(const std::string& media_id) {
  auto lock = lock_handing_on(mutex_);
  auto it = assets_.find(media_id);
  if (it == assets_.end()) return std::nullopt;
  return it->second.total_length;
}

void MediaCache::set_seek_position(const std::string& media_id, int64_t position) {
  auto lock = lock_handing_on(mutex_);
  auto it = assets_.find(media_id);
  if (it != assets_.end()) it->second.seek_position = position;
}

bool MediaCache::has_chunk(const std::string& media_id, int64_t offset) {
  return get_chunk(media_id, offset).has_value();
}

std::optional<CachedChunk> MediaCache::get_chunk(const std::string& media_id, int64_t offset) {
  std::lock_guard lock(mutex_);
  auto it = assets_.find(media_id);
  if (it == assets_.end() || offset < 0) return std::nullopt;
  auto chunk = it->second.chunks.find(align(offset));
  if (chunk == it->second.chunks.end()) return std::nullopt;
  // The caller gets a copy that shares an open descriptor, so it stays usable after the entry is
  // evicted.
  return chunk->second;
}

bool MediaCache::has_whole_chunk(const std::string& media_id, int64_t offset) {
  auto lock = lock_handing_on(mutex_);
  auto it = assets_.find(media_id);
  if (it == assets_.end() || offset < 0) return false;
  auto chunk = it->second.chunks.find(align(offset));
  if (chunk == it->second.chunks.end()) return false;
  const std::optional<int64_t>& total = it->second.total_length;
  // A short chunk is whole only if it reaches the known end: with chunks of 1000 and a total of
  // 2500, the one at 2000 needs just 500 bytes. While the total is unknown, only a full-size chunk
  // counts.
  return chunk->second.size >= config_.chunk_size || (total && chunk->first + chunk->second.size >= *total);
}

bool MediaCache::has_gap(const std::string& media_id, int64_t start, int64_t end) {
  std::lock_guard lock(mutex_);
  auto it = assets_.find(media_id);
  if (it == assets_.end()) return true;
  const CachedAsset& asset = it->second;
  for (int64_t pos = align(start); pos < end; pos += config_.chunk_size) {
    auto chunk = asset.chunks.find(pos);
    if (chunk == asset.chunks.end()) return true;
    int64_t chunk_end = pos + chunk->second.size;
    // A chunk has to reach the end of its slot or of the asked range, whichever comes first,
    // unless the resource itself stops there. For an end of 1500 and chunks of 1000, the chunk at
    // 1000 needs 500 bytes.
    if (chunk_end < std::min(pos + config_.chunk_size, end) &&
        (!asset.total_length || chunk_end < *asset.total_length)) {
      return true;
    }
  }
  return false;
}

// Goes by the presence of chunks alone, so a short chunk counts as held here although has_gap may
// report it.
std::vector<MediaCache::Span> MediaCache::missing_ranges(const std::string& media_id, int64_t start, int64_t end) {
  std::lock_guard lock(mutex_);
  auto it = assets_.find(media_id);
  if (it == assets_.end()) return {{start, end}};
  std::vector<Span> missing;
  int64_t open = -1;  // start of the missing range being walked, -1 for none
  for (int64_t pos = align(start); pos < end; pos += config_.chunk_size) {
    bool present = it->second.chunks.count(pos) > 0;
    // The first slot can begin before start, so the range is clipped to what was asked for.
    if (!present && open < 0) open = std::max(start, pos);
    if (present && open >= 0) {
      missing.push_back({open, pos});
      open = -1;
    }
  }
  // Closes the last range at end, not at a chunk border: with chunks of 1000 and only chunk 0
  // held, 500..2500 gives 1000..2500.
  if (open >= 0) missing.push_back({open, end});
  return missing;
}

// Covers registered assets only, which suffices because unregistered chunks hold no descriptors.
// The caller holds mutex_.
size_t MediaCache::open_files() const {
  size_t count = 0;
  for (const auto& [id, asset] : assets_) {
    for (const auto& [start, chunk] : asset.chunks) count += chunk.file != nullptr;
  }
  return count;
}

// Takes over fd and then closes the least recently used descriptors until at most
// kMaxOpenChunkFiles remain. The chunk just opened is never picked, whatever its stamp.
void MediaCache::keep_open(CachedChunk& chunk, int fd) {
  chunk.file = std::make_shared<const ChunkFile>(fd);
  for (size_t count = open_files(); count > kMaxOpenChunkFiles; --count) {
    CachedChunk* oldest = nullptr;
    for (auto& [id, asset] : assets_) {
      for (auto& [start, other] : asset.chunks) {
        if (other.file && &other != &chunk && (!oldest || other.last_access < oldest->last_access)) oldest = &other;
      }
    }
    if (!oldest) return;
    // Drops only the cache's share; a get_range that copied the pointer can finish reading.
    oldest->file.reset();
  }
}

// Returns the bytes from start for as long as they are held without a break, so the result may be
// shorter than asked. Nothing comes back when not even the first byte can be delivered.
std::optional<std::vector<uint8_t>> MediaCache::get_range(const std::string& media_id, int64_t start, int64_t end) {
  // What to read from which file, gathered under the lock and read after it.
  struct Read {
    std::shared_ptr<const ChunkFile> file;
    int64_t at;  // within the file
    int64_t size;
  };
  std::vector<Read> reads;
  int64_t wanted = 0;
  {
    auto lock = lock_handing_on(mutex_);
    auto it = assets_.find(media_id);
    if (it == assets_.end()) {
      log("[Cache] ERROR: media_id not found in assets");
      return std::nullopt;
    }
    CachedAsset& asset = it->second;
    if (align(start) >= end) return std::vector<uint8_t>();
    for (int64_t pos = align(start); pos < end; pos += config_.chunk_size) {
      auto found = asset.chunks.find(pos);
      if (found == asset.chunks.end()) break;
      CachedChunk& chunk = found->second;
      int64_t from = std::max(start, pos);
      int64_t chunk_end = pos + chunk.size;
      int64_t to = std::min(chunk_end, end);
      // The chunk is too short to contain the position wanted, so the unbroken part ends before
      // it.
      if (to - from <= 0) break;
      if (!chunk.file) {
        int fd = ::open(chunk.path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
          log("[Cache] ERROR: Failed to open chunk file: " + chunk.path);
          break;
        }
        chunk.last_access = now();
        keep_open(chunk, fd);
      }
      // The copied pointer keeps the file readable once the lock is gone: an unlinked or replaced
      // file lives on while a descriptor is open.
      reads.push_back({chunk.file, from - pos, to - from});
      wanted += to - from;
      chunk.last_access = now();
      // The next chunk would not join up with a short one, so the walk ends here. If the chunk at
      // 0 holds 600 of 1000 bytes, a request for 0..1500 yields 600.
      if (chunk_end < end && chunk_end < pos + config_.chunk_size &&
          (!asset.total_length || chunk_end < *asset.total_length)) {
        log("[Cache] Partial hit: Fragmented chunk at " + std::to_string(pos) + " (size=" +
            std::to_string(chunk.size) + ")");
        break;
      }
    }
  }
  if (reads.empty()) return std::nullopt;
  std::vector<uint8_t> buffer(static_cast<size_t>(wanted));
  size_t done = 0;
  for (const Read& read : reads) {
    int64_t got = 0;
    while (got < read.size) {
      // pread takes its own offset, so several readers can share one descriptor without moving
      // each other's position.
      ssize_t n = ::pread(read.file->fd(), buffer.data() + done, size_t(read.size - got), read.at + got);
      if (n <= 0) break;
      got += n;
      done += size_t(n);
    }
    // Going on with the next file would close up over the missing bytes, so only what was read
    // before the break is returned.
    if (got < read.size) break;
  }
  if (done == 0) return std::nullopt;
  buffer.resize(done);
  return buffer;
}

// Writes bytes into the chunk file that offset falls in, extending or overwriting what is there.
// Unlike store_chunk it works on the final file directly and holds the lock throughout.
void MediaCache::put_chunk(const std::string& media_id, int64_t offset, const uint8_t* data, size_t size) {
  std::lock_guard lock(mutex_);
  auto it = assets_.find(media_id);
  if (it == assets_.end() || offset < 0) return;
  CachedAsset& asset = it->second;
  int64_t rel = offset % config_.chunk_size;
  int64_t chunk_start = offset - rel;
  std::string path = file_path(media_id + "_" + std::to_string(chunk_start) + std::string(kChunkSuffix));
  struct stat info {};
  bool exists = ::stat(path.c_str(), &info) == 0;
  // A write may begin no later than the file's present end. With 600 bytes on disk, 600 appends
  // and 700 is refused, since the hole would read back as zeros and count as cached.
  if ((!exists && rel > 0) || (exists && rel > info.st_size)) {
    log("[Cache] Refusing to create hole in new chunk " + path + " (rel_offset=" + std::to_string(rel) + ")");
    return;
  }
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    log("[Cache] Failed to write chunk: " + path);
    return;
  }
  ssize_t written = ::pwrite(fd, data, size, rel);
  if (written < 0 || size_t(written) != size) log("[Cache] Short write to chunk: " + path);
  struct stat after {};
  // The size is asked from the file, because overwriting need not lengthen it and a short write
  // adds less than intended.
  int32_t new_size = ::fstat(fd, &after) == 0 ? int32_t(after.st_size) : 0;
  auto existing = asset.chunks.find(chunk_start);
  if (existing != asset.chunks.end()) {
    // Only the difference is added for a chunk already counted: growth from 600 to 900 adds 300.
    total_bytes_ += int64_t(new_size) - existing->second.size;
  } else {
    total_bytes_ += new_size;
  }
  CachedChunk& chunk = asset.chunks[chunk_start] = CachedChunk{chunk_start, new_size, path, now(), nullptr};
  keep_open(chunk, fd);
  // Either cap may erase the new entry, so the reference chunk must not be used from here on.
  enforce_asset_cap(asset);
  enforce_global_cap();
}

// Replaces a chunk in one step: the bytes go to a ".part" file and a rename puts it in place, so
// an opener finds the old file or the finished new one. A data size below the chunk size is
// accepted.
void MediaCache::store_chunk(const std::string& media_id, int64_t chunk_start, const uint8_t* data, size_t size) {
  if (chunk_start < 0 || chunk_start % config_.chunk_size != 0 || size == 0 ||
      size > size_t(config_.chunk_size)) {
    return;
  }
  std::string path = file_path(media_id + "_" + std::to_string(chunk_start) + std::string(kChunkSuffix));
  std::string side = path + std::string(kPartSuffix);
  {
    std::lock_guard lock(mutex_);
    // Spares the file work for an unknown medium. The asset is looked up again afterwards, since
    // it can be forgotten while the lock is free.
    if (!assets_.count(media_id)) return;
  }
  // The file work runs outside the lock; only the rename and the books take it.
  // Opened for reading too: the chunk's readers go on with this descriptor.
  int fd = ::open(side.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  bool written = fd >= 0;
  for (size_t done = 0; written && done < size;) {
    // write may take fewer bytes than offered, so it is repeated until all are out or it fails.
    ssize_t n = ::write(fd, data + done, size - done);
    if (n <= 0) {
      written = false;
      break;
    }
    done += size_t(n);
  }
  std::lock_guard lock(mutex_);
  auto it = assets_.find(media_id);
  // The rename stands last so that it runs only for a complete file of a medium that is still
  // registered.
  if (!written || it == assets_.end() || ::rename(side.c_str(), path.c_str()) != 0) {
    if (!written) log("[Cache] Failed to write chunk: " + path);
    // No ChunkFile owns the descriptor on this path, so it has to be closed by hand.
    if (fd >= 0) ::close(fd);
    remove_file(side);
    return;
  }
  CachedAsset& asset = it->second;
  auto existing = asset.chunks.find(chunk_start);
  // The rename has replaced the old file, so its size leaves the total: 1000 bytes in place of 600
  // add 400.
  total_bytes_ += int64_t(size) - (existing != asset.chunks.end() ? existing->second.size : 0);
  CachedChunk& chunk = asset.chunks[chunk_start] = CachedChunk{chunk_start, int32_t(size), path, now(), nullptr};
  keep_open(chunk, fd);
  enforce_asset_cap(asset);
  enforce_global_cap();
}

bool MediaCache::may_evict(const CachedAsset& asset, const CachedChunk& chunk) const {
  // Protects what playback needs next, judged by the chunk's start: position 2000 with 3000 bytes
  // of read-ahead keeps the starts 2000 to 4999.
  if (asset.seek_position && chunk.start >= *asset.seek_position &&
      chunk.start < *asset.seek_position + config_.read_ahead_bytes) {
    return false;
  }
  if (chunk.start == 0) return false;
  // Protects the tail: with a total of 10000 and a tail of 1500, a chunk that ends past 8500
  // stays. The lower bound of 0 serves resources shorter than the tail.
  if (asset.total_length &&
      chunk.start + chunk.size > std::max<int64_t>(*asset.total_length - config_.tail_prefetch_bytes, 0)) {
    return false;
  }
  return true;
}

void MediaCache::enforce_asset_cap(CachedAsset& asset) {
  // Zero or a negative number switches this cap off; enforce_global_cap has no such switch.
  if (config_.per_asset_max_bytes <= 0) return;
  int64_t sum = 0;
  for (const auto& [start, chunk] : asset.chunks) sum += chunk.size;
  while (sum > config_.per_asset_max_bytes) {
    auto victim = asset.chunks.end();
    for (auto it = asset.chunks.begin(); it != asset.chunks.end(); ++it) {
      if (may_evict(asset, it->second) &&
          (victim == asset.chunks.end() || it->second.last_access < victim->second.last_access)) {
        victim = it;
      }
    }
    // Only protected chunks are left, so the asset stays above its cap.
    if (victim == asset.chunks.end()) return;
    remove_file(victim->second.path);
    total_bytes_ -= victim->second.size;
    sum -= victim->second.size;
    log("[Cache] Per-asset evicted chunk " + std::to_string(victim->first) + " for " + asset.media_id);
    // Erased last, because the lines above still read the entry through the iterator.
    asset.chunks.erase(victim);
  }
}

// Drops a whole medium, chunks and meta file together, and returns false when none is left. Each
// call removes one entry, so the caller's loop ends even if an entry frees no bytes.
bool MediaCache::evict_oldest_unregistered() {
  auto oldest = unregistered_.end();
  for (auto it = unregistered_.begin(); it != unregistered_.end(); ++it) {
    if (oldest == unregistered_.end() || it->second.last_access < oldest->second.last_access) oldest = it;
  }
  if (oldest == unregistered_.end()) return false;
  for (const CachedChunk& chunk : oldest->second.chunks) {
    remove_file(chunk.path);
    total_bytes_ -= chunk.size;
  }
  remove_file(file_path(oldest->first + std::string(kMetaSuffix)));
  log("[Cache] Evicted unregistered media " + oldest->first);
  unregistered_.erase(oldest);
  return true;
}

void MediaCache::enforce_global_cap() {
  while (total_bytes_ > config_.global_max_bytes) {
    // Unregistered media go first whatever their age; chunks of registered assets follow only when
    // none of those remain.
    if (evict_oldest_unregistered()) continue;
    CachedAsset* victim_asset = nullptr;
    std::map<int64_t, CachedChunk>::iterator victim;
    for (auto& [id, asset] : assets_) {
      for (auto it = asset.chunks.begin(); it != asset.chunks.end(); ++it) {
        // victim has no usable value until victim_asset is set, so that test has to come first.
        if (may_evict(asset, it->second) &&
            (!victim_asset || it->second.last_access < victim->second.last_access)) {
          victim_asset = &asset;
          victim = it;
        }
      }
    }
    if (!victim_asset) return;
    remove_file(victim->second.path);
    total_bytes_ -= victim->second.size;
    log("[Cache] Evicted chunk " + std::to_string(victim->first) + " for " + victim_asset->media_id);
    victim_asset->chunks.erase(victim);
  }
}

CacheReport MediaCache::report(const std::string& media_id) {
  std::lock_guard lock(mutex_);
  CacheReport report;
  report.media_id = media_id;
  auto it = assets_.find(media_id);
  if (it == assets_.end()) return report;
  report.total_bytes = it->second.total_length.value_or(0);
  for (const auto& [start, chunk] : it->second.chunks) {
    report.cached_bytes += chunk.size;
    // Chunks come in order of start, so one that begins where the last span ends lengthens it:
    // 0..1000, 1000..1600 and 2000..3000 give the spans 0..1600 and 2000..3000.
    if (report.spans.empty() || report.spans.back().second != start) {
      report.spans.push_back({start, start + chunk.size});
    } else {
      report.spans.back().second += chunk.size;
    }
  }
  // Only a span from byte 0 counts as contiguous; in the same example that is 1600 of 2600 cached
  // bytes.
  if (!report.spans.empty() && report.spans.front().first == 0) report.contiguous_bytes = report.spans.front().second;
  return report;
}

size_t MediaCache::chunk_count() const {
  size_t count = 0;
  for (const auto& [id, asset] : assets_) count += asset.chunks.size();
  return count;
}

std::string MediaCache::stats() {
  std::lock_guard lock(mutex_);
  catalog::json::JsonWriter w;
  w.begin_object();
  w.field_int("total_bytes", config_.global_max_bytes);
  // Includes the chunks of unregistered media, while the two counts below cover registered assets
  // only.
  w.field_int("used_bytes", total_bytes_);
  w.field_int("media_count", int64_t(uint32_t(assets_.size())));
  w.field_int("chunk_count", int64_t(uint32_t(chunk_count())));
  w.end_object();
  return w.take();
}

int64_t MediaCache::used_bytes() {
  std::lock_guard lock(mutex_);
  return total_bytes_;
}

// Deletes the chunks but keeps the asset registered with its length and meta file, so it can be
// filled again at once.
void MediaCache::clear(const std::string& media_id) {
  std::lock_guard lock(mutex_);
  auto it = assets_.find(media_id);
  if (it == assets_.end()) return;
  for (const auto& [start, chunk] : it->second.chunks) {
    remove_file(chunk.path);
    total_bytes_ -= chunk.size;
  }
  it->second.chunks.clear();
}

void MediaCache::clear_all() {
  std::lock_guard lock(mutex_);
  for (auto& [id, asset] : assets_) {
    for (const auto& [start, chunk] : asset.chunks) remove_file(chunk.path);
    asset.chunks.clear();
  }
  for (const auto& [id, media] : unregistered_) {
    for (const CachedChunk& chunk : media.chunks) remove_file(chunk.path);
  }
  // Unregistered media keep only their ".meta" files.
  for (auto& [id, media] : unregistered_) media.chunks.clear();
  // Both tables are without chunks now, so the total is reset instead of reduced file by file.
  total_bytes_ = 0;
}

}  // namespace vp
