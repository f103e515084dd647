/*
 * Receives what libcurl delivers during a transfer and puts it into a string, a header map or a
 * file, according to the target pointer. The return value steers the transfer: the full byte count
 * lets it go on, a smaller one stops it.
 */
#include "http/curl_callbacks.h"

#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace catalog::http {

size_t append_to_string(char* data, size_t size, size_t count, void* target) {
  const size_t bytes = size * count;
  static_cast<std::string*>(target)->append(data, bytes);
  return bytes;
}

size_t collect_header(char* data, size_t size, size_t count, void* target) {
  const size_t bytes = size * count;
  const std::string_view line(data, bytes);
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return bytes;
  constexpr std::string_view kSpace = " \t\r\n\v\f";
  std::string_view value = line.substr(colon + 1);
  const size_t first = value.find_first_not_of(kSpace);
  value = first == std::string_view::npos ? std::string_view() : value.substr(first, value.find_last_not_of(kSpace) - first + 1);
  (*static_cast<HeaderMap*>(target))[std::string(line.substr(0, colon))] = std::string(value);
  return bytes;
}

size_t write_to_file(char* data, size_t size, size_t count, void* target) {
  auto* sink = static_cast<FileSink*>(target);
  const size_t bytes = size * count;
  // Once a write has failed nothing more is written, so the file never gets later bytes after a
  // gap.
  if (sink->error != 0) return 0;
  size_t written = 0;
  while (written < bytes) {
    const ssize_t n = ::write(sink->fd, data + written, bytes - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that makes no progress sets no errno, so it is recorded as EIO; otherwise the
      // error would stay 0 and look like success.
      sink->error = n < 0 ? errno : EIO;
      return written;
    }
    written += static_cast<size_t>(n);
  }
  return written;
}

}  // namespace catalog::http
