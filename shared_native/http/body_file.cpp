/*
 * Writes a cache body into a temporary file next to its final path and moves it there in one
 * rename, or removes it. The constructor opens the file, write_all or a transfer using the sink
 * fills it, and commit or the destructor ends it. The sink keeps the first write error, so commit
 * can refuse a body that is incomplete even if nobody checked the writes.
 */
#include "http/body_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

namespace catalog::http {

namespace {
std::string errno_text(int code) { return std::strerror(code); }
}  // namespace

std::size_t sweep_stale_body_files(const std::string& dir, std::chrono::seconds idle) {
  namespace fs = std::filesystem;
  std::size_t removed = 0;
  const auto now = fs::file_time_type::clock::now();
  std::error_code error;
  for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    // "<hash>.XXXXXX.tmp": a dot, six characters of mkostemps, ".tmp".
    constexpr std::string_view kTail = ".tmp";
    // The dot, six characters and .tmp make 11, and at least one character must stand before them,
    // hence 12. In ab.Q1w2E3.tmp, 13 long, the dot is at 13 - 11 = 2.
    if (name.size() < 12 || name.compare(name.size() - kTail.size(), kTail.size(), kTail) != 0 ||
        name[name.size() - 11] != '.') {
      continue;
    }
    // Kept apart from the loop's error, so a file that vanishes during the scan is skipped and
    // does not end it.
    std::error_code stat_error;
    if (!it->is_regular_file(stat_error)) continue;
    const auto written = it->last_write_time(stat_error);
    if (stat_error || now - written < idle) continue;
    if (fs::remove(it->path(), stat_error)) ++removed;
  }
  return removed;
}

BodyFile::BodyFile(std::string final_path) : final_path_(std::move(final_path)) {
  std::string pattern = final_path_ + ".XXXXXX.tmp";
  std::vector<char> name(pattern.begin(), pattern.end());
  // The call writes the chosen characters over the X's in place, so it needs a writable,
  // zero-terminated buffer; its 4 is the length of .tmp.
  name.push_back('\0');
  // mkstemps makes the file with mode 0600.
  sink_.fd = ::mkostemps(name.data(), 4, O_CLOEXEC);
  if (sink_.fd < 0) {
    error_ = "Cannot create cache file: " + errno_text(errno);
    return;
  }
  temp_path_ = name.data();
}

BodyFile::~BodyFile() { discard(); }

bool BodyFile::write_all(std::string_view bytes) {
  if (!ok()) return false;
  return write_to_file(const_cast<char*>(bytes.data()), 1, bytes.size(), &sink_) == bytes.size();
}

bool BodyFile::commit() {
  if (!ok()) return false;
  // The close runs even after a failed write, and the earliest error is the one reported. The
  // rename happens only if both went well, so the old content survives a failure.
  int failure = sink_.error;
  if (::close(sink_.fd) != 0 && failure == 0) failure = errno;
  sink_.fd = -1;
  if (failure == 0 && std::rename(temp_path_.c_str(), final_path_.c_str()) != 0) failure = errno;
  if (failure != 0) {
    error_ = "Cannot write cache file: " + errno_text(failure);
    ::unlink(temp_path_.c_str());
    temp_path_.clear();
    return false;
  }
  committed_ = true;
  temp_path_.clear();
  return true;
}

void BodyFile::discard() {
  if (sink_.fd >= 0) {
    ::close(sink_.fd);
    sink_.fd = -1;
  }
  if (!committed_ && !temp_path_.empty()) {
    ::unlink(temp_path_.c_str());
    temp_path_.clear();
  }
}

}  // namespace catalog::http
