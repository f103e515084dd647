#include "libvlc_log.h"

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <string>

extern "C" {
#include <libavutil/log.h>
}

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

// Formats one message of LibVLC, alsa-lib or libavutil and writes it if the
// filter admits it.
void WriteFiltered(int level, const char* prefix, const char* format, va_list arguments) {
  char text[1024];
  if (std::vsnprintf(text, sizeof text, format, arguments) < 0) return;
  std::string message = std::string(prefix) + text;
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
  if (auto line = Filter().admit(level, message)) {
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

// libavutil's log callback: LibVLC's decoders are libavcodec's, and without
// a callback of the process its messages ("get_buffer() failed" at every
// zap, as the video output goes) go to stderr past LibVLC's own log.
void OnLibavMessage(void*, int level, const char* format, va_list arguments) {
  if (!hostlog::debugLogEnabled || level > AV_LOG_WARNING || !format) return;
  va_list copy;
  va_copy(copy, arguments);
  WriteFiltered(level <= AV_LOG_ERROR ? LIBVLC_ERROR : LIBVLC_WARNING, "libav: ", format, copy);
  va_end(copy);
}

}  // namespace

void RouteLibavLog() {
  static const bool routed = [] {
    av_log_set_callback(OnLibavMessage);
    return true;
  }();
  (void)routed;
}

void RouteLibVlcLog(const LibVlcFunctions& functions, libvlc_instance_t* instance) {
  RouteAlsaErrors();
  RouteLibavLog();
  if (functions.libvlc_log_set && instance) functions.libvlc_log_set(instance, OnLibVlcMessage, nullptr);
}

}  // namespace orvel::player
