#pragma once
// Runs a shell command for a test and collects its standard output (its
// standard error is dropped), for tests that drive real players and tools.

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace testing_support {

struct CommandRun {
  int status = -1;  // as pclose answers it: 0 when the command succeeded
  std::string output;
};

inline CommandRun run_command(const std::string& command) {
  CommandRun result;
  FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
  result.status = ::pclose(pipe);
  return result;
}

}  // namespace testing_support
