#pragma once
// The error types of the UI-side binding.
//
// ZenthraException: a native failure (a refused table, a null result where a
// value is needed); its message usually ends in the core's last error text.
// StateError: a call on something that cannot serve it (the core not loaded,
// a closed store, a disposed handle). FormatError / TypeError: a text from the
// core that is not valid UTF-8 or JSON, or JSON of the wrong kind.
#include <stdexcept>
#include <string>

#include <QString>

namespace zenthra {

class ZenthraException : public std::runtime_error {
 public:
  explicit ZenthraException(const QString& message)
      : std::runtime_error(message.toStdString()), message_(message) {}
  const QString& message() const { return message_; }
  QString toString() const { return QStringLiteral("ZenthraException: ") + message_; }

 private:
  QString message_;
};

class StateError : public std::logic_error {
 public:
  explicit StateError(const QString& message) : std::logic_error(message.toStdString()) {}
};

class FormatError : public std::runtime_error {
 public:
  explicit FormatError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

class TypeError : public std::runtime_error {
 public:
  explicit TypeError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

}  // namespace zenthra
