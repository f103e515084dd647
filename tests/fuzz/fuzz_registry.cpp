// The replay build's registry of targets (the libFuzzer build has one target
// per executable and needs none).
#include <cstdio>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string>

#include "fuzz_target.h"
#include "invariant_failure.h"

namespace fuzzing {

namespace {

std::map<std::string, TargetBody, std::less<>>& targets() {
  static std::map<std::string, TargetBody, std::less<>> registry;
  return registry;
}

}  // namespace

bool register_target(const char* name, TargetBody body) {
  targets()[name] = body;
  return true;
}

TargetBody find_target(std::string_view name) {
  auto it = targets().find(name);
  return it == targets().end() ? nullptr : it->second;
}

[[noreturn]] void invariant_failed(const char* file, int line, const char* condition) {
#ifdef ORVEL_LIBFUZZER
  std::fprintf(stderr, "invariant broken at %s:%d: %s\n", file, line, condition);
  std::abort();
#else
  throw InvariantFailure(std::string(file) + ":" + std::to_string(line) + ": " + condition);
#endif
}

}  // namespace fuzzing
