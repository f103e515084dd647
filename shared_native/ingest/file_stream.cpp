/*
 * Delivers a file's bytes to a callback in order, on one of two paths depending on whether the
 * file is gzip. A plain file is read and delivered in one loop on the calling thread. For a gzip
 * file a producer thread reads and inflates into a bounded queue, while the calling thread pops,
 * counts and delivers. The two meet in one GzipStreamState, whose mutex guards the queue, the end
 * flag and the stored failure. Reading a whole file uses the same paths with a string as consumer.
 */
#include "ingest/file_stream.h"

#include "ingest/ingest_errors.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "frame/logger.h"
#include "ingest/ingest_limits.h"
#include "ingest/xmltv_timing.h"

namespace catalog::ingest {

namespace {
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File open_for_reading(const std::string& path) {
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) throw std::runtime_error("Cannot open file: " + path);
  return file;
}

// Bytes are counted before delivery, so the chunk that crosses the limit does not reach the
// callback. With a limit of 65536 and a file of 65537 bytes, the first chunk arrives, then one
// byte lifts the total to 65537 and the call throws.
void stream_plain(const std::string& path, ChunkCallback callback, void* context, uint64_t limit) {
  File file = open_for_reading(path);
  std::vector<char> buffer(kReadChunkBytes);
  uint64_t total = 0;
  for (;;) {
    const size_t n = std::fread(buffer.data(), 1, buffer.size(), file.get());
    if (n == 0) break;
    total += n;
    if (limit != 0 && total > limit) throw SizeLimitError(kFileLimitError);
    deliver_timed(callback, buffer.data(), n, context);
    if (n < buffer.size()) break;
  }
  if (std::ferror(file.get())) throw std::runtime_error("Cannot read file: " + path);
}

// What the producer and the consumer of one gzip stream share. It lives in
// the stream_file call, which joins the producer before it ends.
class GzipStreamState {
 public:
  GzipStreamState(std::string path) : path_(std::move(path)) {}

  const std::string& path() const { return path_; }
  bool aborted() const { return abort_.load(std::memory_order_relaxed); }
  void abort() { abort_.store(true, std::memory_order_relaxed); }

  // Producer side: waits while the queue is full; drops the piece once closed.
  void push(const char* data, uint64_t size) {
    std::string chunk(data, size);
    std::unique_lock lock(lock_);
    // Waiting on done_ too lets close wake a producer stuck on a full queue; without it the join
    // in stop_producer could wait forever.
    not_full_.wait(lock, [&] { return done_ || queue_.size() < kQueuedChunks; });
    if (done_) return;
    queue_.push_back(std::move(chunk));
    not_empty_.notify_one();
  }

  // Ends the stream; a producer failure is kept for the consumer.
  void close(std::exception_ptr failure = nullptr) {
    std::lock_guard lock(lock_);
    if (failure && !failure_) failure_ = failure;
    done_ = true;
    not_empty_.notify_all();
    not_full_.notify_all();
  }

  // Consumer side: the next piece, or false once the stream is closed and drained.
  bool pop(std::string& chunk) {
    std::unique_lock lock(lock_);
    not_empty_.wait(lock, [&] { return done_ || !queue_.empty(); });
    // Tests the queue, not done_, so pieces queued before the close are still handed out.
    if (queue_.empty()) return false;
    chunk = std::move(queue_.front());
    queue_.pop_front();
    not_full_.notify_one();
    return true;
  }

  std::exception_ptr failure() {
    std::lock_guard lock(lock_);
    return failure_;
  }

 private:
  const std::string path_;
  std::deque<std::string> queue_;
  std::mutex lock_;
  std::condition_variable not_empty_;
  std::condition_variable not_full_;
  bool done_ = false;
  std::exception_ptr failure_;
  std::atomic<bool> abort_{false};
};

void push_piece(const char* data, uint64_t size, void* state) {
  static_cast<GzipStreamState*>(state)->push(data, size);
}

// An exception leaving a thread function would end the process, so failures are caught here and
// kept in the state for the consumer to rethrow.
void produce(GzipStreamState& state) {
  try {
    File file = open_for_reading(state.path());
    GzipInflater inflater;
    inflater.setup();
    std::vector<unsigned char> input(kReadChunkBytes);
    while (!state.aborted()) {
      const size_t n = std::fread(input.data(), 1, input.size(), file.get());
      if (n == 0) {
        if (std::ferror(file.get())) throw std::runtime_error("Cannot read file: " + state.path());
        // The file ended at a read boundary: flush and check the stream's end.
        inflater.feed(input.data(), 0, push_piece, &state, true);
        break;
      }
      bool last = n < input.size();
      // A full buffer may still be the file's last one, so one byte is peeked and put back. A file
      // of exactly 65536 bytes is thus fed with `last` set on its first read.
      if (!last) {
        const int next = std::fgetc(file.get());
        if (next == EOF) {
          last = true;
        } else {
          std::ungetc(next, file.get());
        }
      }
      // fread and fgetc also stop short on an I/O error; checking before the final feed reports
      // that as a read error, not as a damaged gzip stream.
      if (last && std::ferror(file.get())) throw std::runtime_error("Cannot read file: " + state.path());
      inflater.feed(input.data(), static_cast<uint32_t>(n), push_piece, &state, last);
      if (last) break;
    }
    state.close();
  } catch (...) {
    state.close(std::current_exception());
  }
}

void stream_gzip(const std::string& path, ChunkCallback callback, void* context, uint64_t limit) {
  GzipStreamState state(path);
  // A thread that cannot start throws std::system_error before anything is read.
  std::thread producer([&state] { produce(state); });
  auto stop_producer = [&] {
    // The order matters: abort ends the read loop, close frees a push that waits for room, and the
    // join can then return. Destroying a joinable std::thread would end the process, so this runs
    // before the exception moves on.
    state.abort();
    state.close();
    if (producer.joinable()) producer.join();
  };
  uint64_t total = 0;
  std::string chunk;
  try {
    while (state.pop(chunk)) {
      total += chunk.size();
      if (limit != 0 && total > limit) throw SizeLimitError(kFileLimitError);
      callback(chunk.data(), chunk.size(), context);
    }
  } catch (...) {
    stop_producer();
    throw;
  }
  // pop answered false, so the stream is closed and drained; a producer failure therefore surfaces
  // after the pieces that came before it.
  producer.join();
  if (std::exception_ptr failure = state.failure()) std::rethrow_exception(failure);
}
}  // namespace

void stream_file_with_limit(const std::string& path, ChunkCallback callback, void* context, uint64_t limit) {
  if (is_gzip_file(path)) {
    stream_gzip(path, callback, context, limit);
  } else {
    stream_plain(path, callback, context, limit);
  }
}

void stream_file(const std::string& path, ChunkCallback callback, void* context) {
  stream_file_with_limit(path, callback, context, max_ingest_bytes());
}

std::string read_file(const std::string& path) {
  const uint64_t limit = max_in_memory_bytes();
  std::string content;
  if (is_gzip_file(path)) {
    stream_gzip(path, append_chunk, &content, limit);
    return content;
  }
  File file = open_for_reading(path);
  // The size serves to fail early and reserve once; if seeking fails, the streamed read below
  // still applies the limit.
  if (std::fseek(file.get(), 0, SEEK_END) == 0) {
    const long size = std::ftell(file.get());
    if (size >= 0) {
      if (limit != 0 && static_cast<uint64_t>(size) > limit) throw SizeLimitError(kFileLimitError);
      content.reserve(static_cast<size_t>(size));
    }
    std::rewind(file.get());
  }
  file.reset();
  // Read through the stream so a file that grows meanwhile still stops at the limit.
  stream_plain(path, append_chunk, &content, limit);
  return content;
}

void append_chunk(const char* data, uint64_t size, void* text) { static_cast<std::string*>(text)->append(data, size); }

void forward_to_c_sink(const char* data, uint64_t size, void* sink) {
  auto* target = static_cast<CChunkSink*>(sink);
  if (!target->callback) return;
  const int32_t answer = target->callback(data, size, target->user_data);
  // Zero does not overwrite: answers 0, 5, 0 leave 5.
  if (answer != 0) target->result = answer;
}

}  // namespace catalog::ingest
