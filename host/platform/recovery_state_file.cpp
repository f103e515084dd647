#include "platform/recovery_state_file.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "platform/private_file.h"
#include "platform/user_folders.h"

namespace orvel::platform {
namespace {

// As strtoll: leading blanks and a sign, digits up to the first other
// character; no digits or a value out of range give 0.
int64_t c_integer(const std::string& text) {
  errno = 0;
  char* end = nullptr;
  long long value = std::strtoll(text.c_str(), &end, 10);
  if (end == text.c_str() || errno == ERANGE) return 0;
  return value;
}

}  // namespace

std::string GetStateFilePath() {
  std::string folder = StateFolder();
  return folder.empty() ? "" : folder + "/orvel_windows_fullscreen_native_marker.txt";
}

void WriteStateFile(const std::string& path, bool running, const std::string& action, int64_t timeMs) {
  if (path.empty()) return;
  // A line break inside the action would forge a key of its own.
  std::string safeAction = action;
  for (char& c : safeAction)
    if (c == '\n' || c == '\r') c = ' ';
  std::string content = std::string("running=") + (running ? "1" : "0") + "\nlastAction=" + safeAction +
                        "\nlastActionTs=" + std::to_string(timeMs) + "\n";
  // Written before every channel call: atomic, but not flushed to disk each time.
  ReplacePrivateFile(path, content, false);
}

RecoveryState ReadStateFile(const std::string& path) {
  RecoveryState state;
  std::string content;
  if (path.empty() || ReadPrivateFile(path, content) != FileRead::ok) return state;
  size_t start = 0;
  while (start < content.size()) {
    size_t end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    std::string line = content.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t equals = line.find('=');
    if (line.empty() || equals == std::string::npos) continue;
    std::string key = line.substr(0, equals), value = line.substr(equals + 1);
    if (key == "running")
      state.running = value == "1" || value == "true";
    else if (key == "lastAction")
      state.lastAction = value;
    else if (key == "lastActionTs")
      state.lastActionTs = c_integer(value);
  }
  return state;
}

int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace orvel::platform
