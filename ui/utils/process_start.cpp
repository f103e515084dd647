/*
 * Computes the age of the process by subtracting its start tick in /proc/self/stat from the time
 * since boot.
 */
#include "utils/process_start.h"

#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace app {

std::optional<std::int64_t> msSinceProcessStart() {
  std::ifstream statFile("/proc/self/stat");
  std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
  // The command name may hold blanks; the fields after it are positional.
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  // Skips the bracket and the blank after it, so the first field read is number 3; the start time
  // is field 22.
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  long long startTicks = -1;
  for (int index = 3; fields >> field; ++index) {
    if (index == 22) {
      startTicks = std::stoll(field);
      break;
    }
  }
  const long ticksPerSecond = sysconf(_SC_CLK_TCK);
  timespec now{};
  if (startTicks < 0 || ticksPerSecond <= 0 || clock_gettime(CLOCK_BOOTTIME, &now) != 0) return std::nullopt;
  const std::int64_t nowMs = static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
  // Multiplying before dividing keeps the fraction: 12345 ticks at 100 per second give 123450 ms.
  return nowMs - startTicks * 1000 / ticksPerSecond;
}

}  // namespace app
