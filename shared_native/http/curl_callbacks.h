#pragma once
// libcurl callbacks shared by the core's transfers.
//
// A write callback that consumes fewer bytes than it was given makes libcurl
// end the transfer with CURLE_WRITE_ERROR; the file writer relies on that so a
// body that did not reach the disk is never reported as complete.

#include <cstddef>
#include <string>

#include "http/http_result.h"

namespace catalog::http {

// Write callback: `target` is a std::string*; appends size * count bytes and
// consumes them all.
size_t append_to_string(char* data, size_t size, size_t count, void* target);

// Header callback: `target` is a HeaderMap*. A line is cut at its first
// colon; lines without one (status lines, the closing empty line) are
// skipped; the value loses leading and trailing white space; a repeated name
// replaces the earlier value. Always consumes the whole line.
size_t collect_header(char* data, size_t size, size_t count, void* target);

// Write callback: `target` is a FileSink*. Writes everything to the file or
// reports the shortfall (and remembers the error) so the transfer fails.
struct FileSink {
  int fd = -1;
  int error = 0;  // errno of the first failed write, 0 when none
};
size_t write_to_file(char* data, size_t size, size_t count, void* target);

}  // namespace catalog::http
