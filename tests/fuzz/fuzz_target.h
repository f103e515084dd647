#pragma once
// One fuzz target: a function over the input bytes that checks the
// invariants its reader promises, not only that it survives.
//
// The same source builds two ways. With ORVEL_LIBFUZZER (scripts/fuzz, clang)
// FUZZ_TARGET defines libFuzzer's entry; otherwise it registers the body by
// name for fuzz_replay, which feeds it every committed corpus and regression
// file once as an ordinary test. FUZZ_CHECK stops the fuzzer on a broken
// invariant (abort) and fails the replayed file (the replay goes on).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fuzzing {

using TargetBody = void (*)(const uint8_t* data, size_t size);

bool register_target(const char* name, TargetBody body);
TargetBody find_target(std::string_view name);

[[noreturn]] void invariant_failed(const char* file, int line, const char* condition);

}  // namespace fuzzing

#define FUZZ_CHECK(condition)                                                                 \
  do {                                                                                        \
    if (!(condition)) ::fuzzing::invariant_failed(__FILE__, __LINE__, #condition);            \
  } while (0)

#ifdef ORVEL_LIBFUZZER
#define FUZZ_TARGET(name)                                                                     \
  static void fuzz_body_##name(const uint8_t* data, size_t size);                             \
  extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {                   \
    fuzz_body_##name(data, size);                                                             \
    return 0;                                                                                 \
  }                                                                                           \
  static void fuzz_body_##name(const uint8_t* data, size_t size)
#else
#define FUZZ_TARGET(name)                                                                     \
  static void fuzz_body_##name(const uint8_t* data, size_t size);                             \
  [[maybe_unused]] static const bool fuzz_registered_##name =                                 \
      ::fuzzing::register_target(#name, fuzz_body_##name);                                    \
  static void fuzz_body_##name(const uint8_t* data, size_t size)
#endif
