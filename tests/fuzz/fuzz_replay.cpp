// Replays committed inputs through one target, each file once:
//   fuzz_replay <target> <file or folder>...
// Folders are read in name order; a missing folder counts as empty. Prints a
// line per failing file and a summary; exits 1 when any file failed.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_target.h"
#include "invariant_failure.h"

namespace {

// Expands the arguments into one list of files, then hands each file's bytes to a single target
// body looked up by name. A broken FUZZ_CHECK comes back as a thrown InvariantFailure, so it is
// counted and the loop moves on to the next file. A crash inside the body is not an exception and
// ends the whole run.
std::vector<std::filesystem::path> input_files(const std::vector<std::string>& arguments) {
  std::vector<std::filesystem::path> files;
  for (const std::string& argument : arguments) {
    std::error_code error;
    if (std::filesystem::is_directory(argument, error)) {
      std::vector<std::filesystem::path> folder;
      // Not recursive: files in subfolders are left out.
      for (const auto& entry : std::filesystem::directory_iterator(argument, error)) {
        if (entry.is_regular_file()) folder.push_back(entry.path());
      }
      // Directory iteration has no defined order. Sorting per folder, not over the whole list,
      // keeps the arguments' own order: "b a" replays b's files first.
      std::sort(folder.begin(), folder.end());
      files.insert(files.end(), folder.begin(), folder.end());
    } else if (std::filesystem::is_regular_file(argument, error)) {
      files.emplace_back(argument);
    }
  }
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: fuzz_replay <target> <file or folder>...\n");
    return 2;
  }
  // FUZZ_TARGET registers during static initialisation, so the registry is filled before main
  // runs.
  fuzzing::TargetBody body = fuzzing::find_target(argv[1]);
  if (!body) {
    std::fprintf(stderr, "fuzz_replay: no target called %s\n", argv[1]);
    return 2;
  }
  const auto files = input_files(std::vector<std::string>(argv + 2, argv + argc));
  // Without this check, a run whose folders are all missing or empty would report 0 failures and
  // exit 0.
  if (files.empty()) {
    std::fprintf(stderr, "fuzz_replay: no inputs for %s\n", argv[1]);
    return 1;
  }
  size_t failed = 0;
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    // The extra parentheses stop this from being parsed as a function declaration. An empty file
    // gives size 0, and data() may then be null.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    try {
      body(bytes.data(), bytes.size());
    } catch (const fuzzing::InvariantFailure& failure) {
      ++failed;
      std::fprintf(stderr, "FAILED %s: invariant broken at %s\n", file.c_str(), failure.what());
    } catch (const std::exception& e) {
      ++failed;
      std::fprintf(stderr, "FAILED %s: exception escaped the target: %s\n", file.c_str(), e.what());
    }
  }
  std::printf("%s: %zu inputs replayed, %zu failed\n", argv[1], files.size(), failed);
  return failed == 0 ? 0 : 1;
}
