#pragma once
// A small file system of the test's own: a tmpfs of a few megabytes mounted
// on a fresh folder, to be filled (fill), or mounted read-only, so that a
// store's writes meet a full or read-only disk.
// Needs root; available() is false, with a reason, where it cannot be
// mounted, and the test then skips. The destructor unmounts and removes it.

#include <filesystem>
#include <string>

namespace testing_support {

class SmallDisk {
 public:
  enum class Mode { writable, read_only };
  explicit SmallDisk(const std::string& name, int kilobytes = 2048, Mode mode = Mode::writable);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool available() const { return available_; }
  const std::string& reason() const { return reason_; }
  const std::filesystem::path& path() const { return path_; }

  // Writes a filler file until the disk has no byte left; empty() frees it.
  void fill();
  void empty();

 private:
  std::filesystem::path path_;
  bool available_ = false;
  std::string reason_;
};

}  // namespace testing_support
