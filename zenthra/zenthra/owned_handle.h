#pragma once
// The owner of one native handle of a store or object of the core, released
// once through `release` (the close or destroy entry). After release every
// `live()` call raises StateError "<class> has been <closed|disposed>" and
// the handle is not touched again. GUI-thread or one-thread use only.
#include <functional>

#include <QString>

#include "zenthra/zenthra_exception.h"

namespace zenthra {

class OwnedHandle {
 public:
  OwnedHandle(void* handle, QString closedText, std::function<void(void*)> release)
      : handle_(handle), closedText_(std::move(closedText)), release_(std::move(release)) {}
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  ~OwnedHandle() { close(); }

  // The handle, or StateError when released.
  void* live() const {
    if (closed_) throw StateError(closedText_);
    return handle_;
  }
  bool isClosed() const { return closed_; }
  void close() {
    if (closed_) return;
    closed_ = true;
    if (handle_ && release_) release_(handle_);
    handle_ = nullptr;
  }

 private:
  void* handle_;
  bool closed_ = false;
  QString closedText_;
  std::function<void(void*)> release_;
};

// The part every store facade shares: its handle, `close` and the closed state.
class StoreFacade {
 public:
  void* handle() const { return handle_.live(); }
  bool isClosed() const { return handle_.isClosed(); }
  void close() { handle_.close(); }

 protected:
  StoreFacade(void* handle, QString closedText, std::function<void(void*)> release)
      : handle_(handle, std::move(closedText), std::move(release)) {}

 private:
  OwnedHandle handle_;
};

// Opens a store: raises ZenthraException "<failure prefix><last error>" on null.
void* openStoreHandle(void* (*open)(const char*), const QString& path, const QString& failurePrefix);

}  // namespace zenthra
