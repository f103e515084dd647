#pragma once
// Helpers the targets share: the input as text, and piece sizes drawn from
// the input itself, so that a finding replays exactly from its file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace fuzzing {

inline std::string_view as_text(const uint8_t* data, size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size);
}

// `text` cut into consecutive pieces of 1 to `max_piece` bytes (sizes drawn
// from a generator seeded by the text's hash); the pieces joined are `text`.
inline std::vector<std::string_view> split_pieces(std::string_view text, size_t max_piece) {
  uint64_t state = 1469598103934665603ull;
  for (unsigned char c : text) state = (state ^ c) * 1099511628211ull;
  std::vector<std::string_view> pieces;
  size_t at = 0;
  while (at < text.size()) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    // Mostly small pieces (they find the seams), now and then a large one.
    size_t limit = (state & 7) == 0 ? max_piece : std::min<size_t>(max_piece, 16);
    size_t n = 1 + size_t((state >> 8) % limit);
    n = std::min(n, text.size() - at);
    pieces.push_back(text.substr(at, n));
    at += n;
  }
  return pieces;
}

// A fresh folder for this process, removed when it exits.
inline std::filesystem::path scratch_folder(const std::string& name) {
  static std::vector<std::filesystem::path> folders;
  auto path = std::filesystem::temp_directory_path() / (name + "_" + std::to_string(::getpid()));
  std::filesystem::remove_all(path);
  std::filesystem::create_directories(path);
  if (folders.empty()) {
    std::atexit([] {
      std::error_code ignored;
      for (const auto& folder : folders) std::filesystem::remove_all(folder, ignored);
    });
  }
  folders.push_back(path);
  return path;
}

}  // namespace fuzzing
