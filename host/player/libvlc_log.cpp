#include "libvlc_log.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "host_log.h"
#include "libvlc_log_filter.h"

namespace orvel::player {
namespace {

// One for the process: the sound device's failure is said once whichever
// instance meets it first.
LibVlcLogFilter& Filter() {
  static LibVlcLogFilter filter;
  return filter;
}

void OnLibVlcMessage(void*, int level, const libvlc_log_t*, const char* format, va_list arguments) {
  if (!hostlog::debugLogEnabled || level < LIBVLC_WARNING || !format) return;
  char text[1024];
  va_list copy;
  va_copy(copy, arguments);
  const int length = std::vsnprintf(text, sizeof text, format, copy);
  va_end(copy);
  if (length < 0) return;
  if (auto line = Filter().admit(level, text)) {
    hostlog::WriteLog(level >= LIBVLC_ERROR ? hostlog::kError : hostlog::kWarning, *line);
  }
}

}  // namespace

void RouteLibVlcLog(const LibVlcFunctions& functions, libvlc_instance_t* instance) {
  if (functions.libvlc_log_set && instance) functions.libvlc_log_set(instance, OnLibVlcMessage, nullptr);
}

}  // namespace orvel::player
