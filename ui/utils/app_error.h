#pragma once
// An error as the error hooks see it: its kind, its HTTP status when it is
// an HTTP answer, its text and its stack (when one is known).
//
// The kind comes from the error's type, never from its text: a network
// failure below HTTP, an HTTP answer with a status, a time-out, an image
// that failed to load, or anything else. Code that raises these conditions
// throws the typed exceptions below (or fails a future with the toolkit's
// Network/TimedOut kinds), so the hooks can tell them apart.
#include <exception>
#include <stdexcept>

#include <QString>

#include "future/future.h"

namespace app {

class NetworkError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
class TimeoutError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
class ImageLoadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
class HttpStatusError : public std::runtime_error {
 public:
  HttpStatusError(int status, const std::string& what) : std::runtime_error(what), status_(status) {}
  int status() const { return status_; }

 private:
  int status_;
};

struct AppError {
  enum class Kind { network, http, timeout, image, other };
  Kind kind = Kind::other;
  int httpStatus = 0;  // Kind::http only
  QString text;
  QString stack;

  static AppError other(const QString& text, const QString& stack = {}) { return {Kind::other, 0, text, stack}; }
  static AppError http(int status, const QString& text) { return {Kind::http, status, text, {}}; }
  static AppError fromFutureError(const toolkit::FutureError& error);
  // The exception in flight (call inside a catch block) or the given one.
  static AppError fromException(std::exception_ptr error);
};

// Errors the user cannot act on and that the hooks drop silently: network
// failures, time-outs, images that failed to load, and the HTTP answers
// 403, 404, 500, 502 and 503.
bool shouldIgnoreError(const AppError& error);

}  // namespace app
