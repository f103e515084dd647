#pragma once
// A helper program a test runs beside the player (a sound server, a
// recorder, an ffmpeg writer): started with extra environment variables and
// its standard output to a file (or nowhere), ended by SIGTERM and waited
// for when the object goes. Not thread-safe; one owner.
#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvel::player::testing {

class ChildProcess {
 public:
  // `argv[0]` is looked up in PATH. `stdoutPath` empty: output discarded.
  ChildProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment = {},
               const std::string& stdoutPath = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  // True while the program has not ended.
  bool running();
  // SIGTERM, then waits (SIGKILL after 10 s). Safe to call twice.
  void Stop();

 private:
  pid_t pid_ = -1;
};

// Sets environment variables of this process and puts the old values back
// when it goes. Set them before the player opens its sound output.
class ScopedEnvironment {
 public:
  ScopedEnvironment() = default;
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
  void Set(const std::string& name, const std::string& value);

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace orvel::player::testing
