#pragma once
// Shared pieces of the benchmark programs: the core's table, a file read
// whole, and a best-of-N timer.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "frame/vyk_api.h"

namespace bench {

inline const VykApi& table() {
  static const VykApi* api = [] {
    const VykApi* out = nullptr;
    if (vyk_entry(VYK_ABI_VERSION, &out) != 0 || !out || out->zenthra_init() != 0) {
      std::fprintf(stderr, "cannot open the core's table\n");
      std::exit(1);
    }
    return out;
  }();
  return *api;
}

inline std::string slurp(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path);
    std::exit(1);
  }
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The fastest of `runs` calls of `work`, in seconds.
template <typename Work>
double best_of(int runs, Work&& work) {
  double best = 1e100;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    work();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (seconds < best) best = seconds;
  }
  return best;
}

}  // namespace bench
