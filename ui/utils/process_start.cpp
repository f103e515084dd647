#include "utils/process_start.h"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace app {

std::optional<std::int64_t> processStartEpochMs() {
  std::ifstream statFile("/proc/self/stat");
  std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
  // The command name may hold blanks; the fields after it are positional.
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  long long startTicks = -1;
  for (int index = 3; fields >> field; ++index) {
    if (index == 22) {
      startTicks = std::stoll(field);
      break;
    }
  }
  std::ifstream system("/proc/stat");
  std::string line;
  long long bootSeconds = -1;
  while (std::getline(system, line))
    if (line.rfind("btime ", 0) == 0) bootSeconds = std::stoll(line.substr(6));
  const long ticksPerSecond = sysconf(_SC_CLK_TCK);
  if (startTicks < 0 || bootSeconds < 0 || ticksPerSecond <= 0) return std::nullopt;
  return bootSeconds * 1000 + startTicks * 1000 / ticksPerSecond;
}

}  // namespace app
