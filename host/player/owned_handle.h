#pragma once
// An owning LibVLC handle: holds one reference and gives it back with the
// release function it was stored with. Move-only; storing a new handle
// releases the old one. Not thread-safe; owners use it on one thread.
#include <utility>

namespace orvel::player {

template <typename T>
class OwnedHandle {
 public:
  using Release = void (*)(T*);
  OwnedHandle() = default;
  OwnedHandle(T* handle, Release release) : handle_(handle), release_(release) {}
  OwnedHandle(OwnedHandle&& other) noexcept
      : handle_(std::exchange(other.handle_, nullptr)), release_(other.release_) {}
  OwnedHandle& operator=(OwnedHandle&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = std::exchange(other.handle_, nullptr);
      release_ = other.release_;
    }
    return *this;
  }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  ~OwnedHandle() { reset(); }

  void reset(T* handle = nullptr, Release release = nullptr) {
    T* old = std::exchange(handle_, handle);
    Release oldRelease = release_;
    if (release) release_ = release;
    if (old && oldRelease) oldRelease(old);
  }
  // Gives the reference up without releasing it.
  T* take() { return std::exchange(handle_, nullptr); }
  T* get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  T* handle_ = nullptr;
  Release release_ = nullptr;
};

}  // namespace orvel::player
