#pragma once
// The timing record of the XMLTV import running on a thread. The guide store's
// import installs `current_xmltv_timing` for its duration; the file readers
// and the inflater add to it only while it is installed and
// xmltv_timing_enabled() is true. All times are steady-clock nanoseconds.

#include <cstdint>

namespace catalog::ingest {

struct XmltvTiming {
  int64_t total = 0;
  int64_t inflate = 0;
  int64_t io_cb = 0;
  int64_t feed = 0;
  int64_t finish = 0;
  int64_t flush = 0;
  int64_t commit = 0;
  int64_t compressed = 0;
  int64_t decompressed = 0;
  int64_t feed_calls = 0;
  int64_t flushes = 0;
  int64_t programmes_flushed = 0;
  int64_t programme_fallbacks = 0;
};

int64_t steady_clock_ns();

// Null on every thread that runs no timed import.
extern thread_local XmltvTiming* current_xmltv_timing;

// CATALOG_LOG_XMLTV_TIMING, or when that is unset CATALOG_XMLTV_TIMING: on
// when the first one set is not empty and does not begin with "0". Decided
// at the first call and kept for the life of the process.
bool xmltv_timing_enabled();

// The record to add to on this thread, or null when timing is off.
inline XmltvTiming* active_xmltv_timing() {
  return current_xmltv_timing && xmltv_timing_enabled() ? current_xmltv_timing : nullptr;
}

// Calls `deliver(data, size, context)`; while a record is active on this
// thread, counts the bytes as decompressed and the call's time as io_cb.
template <typename Deliver>
void deliver_timed(Deliver deliver, const char* data, uint64_t size, void* context) {
  XmltvTiming* timing = active_xmltv_timing();
  if (!timing) {
    deliver(data, size, context);
    return;
  }
  timing->decompressed += static_cast<int64_t>(size);
  const int64_t started = steady_clock_ns();
  deliver(data, size, context);
  timing->io_cb += steady_clock_ns() - started;
}

}  // namespace catalog::ingest
