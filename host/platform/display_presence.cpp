#include "platform/display_presence.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace orvel::platform {
namespace {

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Qt accepts its own options with one dash or two.
bool is_option(const char* argument, const char* name) {
  if (argument[0] != '-') return false;
  if (argument[1] == '-') ++argument;
  return std::strcmp(argument + 1, name) == 0;
}

bool needs_window_system(std::string_view platform) {
  platform = platform.substr(0, platform.find(':'));
  return platform.starts_with("xcb") || platform.starts_with("wayland");
}

}  // namespace

DisplayEnvironment CurrentDisplayEnvironment() {
  return {env("DISPLAY"), env("WAYLAND_DISPLAY"), env("QT_QPA_PLATFORM")};
}

bool DisplayMissing(const DisplayEnvironment& environment, int argc, const char* const* argv) {
  std::string platforms = environment.qpaPlatform;
  bool displayArgument = false;
  for (int i = 1; i + 1 < argc; ++i) {
    if (is_option(argv[i], "platform"))
      platforms = argv[++i];
    else if (is_option(argv[i], "display"))
      displayArgument = argv[++i][0] != '\0';
  }
  if (!environment.display.empty() || !environment.waylandDisplay.empty() || displayArgument) return false;

  // Qt tries the named platforms in order; one that needs no window system
  // starts without a display.
  std::string_view rest = platforms;
  while (!rest.empty()) {
    size_t end = rest.find(';');
    std::string_view name = rest.substr(0, end);
    if (!name.empty() && !needs_window_system(name)) return false;
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
  }
  return true;
}

}  // namespace orvel::platform
