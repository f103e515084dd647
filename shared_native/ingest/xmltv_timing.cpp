/*
 * Holds each thread's pointer to its XMLTV timing record and answers, from the environment,
 * whether timing is on.
 */
#include "ingest/xmltv_timing.h"

#include <atomic>
#include <cstdlib>

#include "frame/logger.h"

namespace catalog::ingest {

thread_local XmltvTiming* current_xmltv_timing = nullptr;

int64_t steady_clock_ns() { return log::steady_now_ns(); }

namespace {
// -1 undecided, 0 off, 1 on. Concurrent first calls compute the same answer.
std::atomic<int> timing_answer{-1};

bool switch_on(const char* value) { return value[0] != '\0' && value[0] != '0'; }
}  // namespace

bool xmltv_timing_enabled() {
  // Relaxed order is enough, as the number guards no other data.
  int answer = timing_answer.load(std::memory_order_relaxed);
  if (answer < 0) {
    const char* primary = std::getenv("CATALOG_LOG_XMLTV_TIMING");
    // Read only when the first variable is unset: a first one of "0" turns timing off even if the
    // second is "1".
    const char* secondary = primary ? nullptr : std::getenv("CATALOG_XMLTV_TIMING");
    const char* decisive = primary ? primary : secondary;
    answer = decisive && switch_on(decisive) ? 1 : 0;
    timing_answer.store(answer, std::memory_order_relaxed);
  }
  return answer == 1;
}

}  // namespace catalog::ingest
