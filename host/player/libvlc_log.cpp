#include "libvlc_log.h"

#include <dlfcn.h>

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

// Formats one message of LibVLC or alsa-lib and writes it if the filter
// admits it.
void WriteFiltered(int level, const char* prefix, const char* format, va_list arguments) {
  char text[1024];
  if (std::vsnprintf(text, sizeof text, format, arguments) < 0) return;
  if (auto line = Filter().admit(level, std::string(prefix) + text)) {
    hostlog::WriteLog(level >= LIBVLC_ERROR ? hostlog::kError : hostlog::kWarning, *line);
  }
}

void OnLibVlcMessage(void*, int level, const libvlc_log_t*, const char* format, va_list arguments) {
  if (!hostlog::debugLogEnabled || level < LIBVLC_WARNING || !format) return;
  va_list copy;
  va_copy(copy, arguments);
  WriteFiltered(level, "", format, copy);
  va_end(copy);
}

// alsa-lib's error handler (snd_lib_error_handler_t): without one it prints
// every failure to find a sound card to stderr, for every stream opened.
void OnAlsaError(const char*, int, const char*, int, const char* format, ...) {
  if (!hostlog::debugLogEnabled || !format) return;
  va_list arguments;
  va_start(arguments, format);
  WriteFiltered(LIBVLC_ERROR, "ALSA lib: ", format, arguments);
  va_end(arguments);
}

// Loads the system's alsa-lib (LibVLC's ALSA output links the same one
// later) and gives it the handler above; a system without it has nothing to say.
void RouteAlsaErrors() {
  static const bool routed = [] {
    void* alsa = ::dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
    if (!alsa) return false;
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    auto set = reinterpret_cast<SetHandler>(::dlsym(alsa, "snd_lib_error_set_handler"));
    return set && set(OnAlsaError) == 0;
  }();
  (void)routed;
}

}  // namespace

void RouteLibVlcLog(const LibVlcFunctions& functions, libvlc_instance_t* instance) {
  RouteAlsaErrors();
  if (functions.libvlc_log_set && instance) functions.libvlc_log_set(instance, OnLibVlcMessage, nullptr);
}

}  // namespace orvel::player
