#include "platform/display_presence.h"

#include <xcb/xcb.h>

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

struct QtChoice {
  std::string platforms;
  std::string displayArgument;  // "-display"'s value
};

QtChoice qt_choice(const DisplayEnvironment& environment, int argc, const char* const* argv) {
  QtChoice choice{environment.qpaPlatform, {}};
  for (int i = 1; i + 1 < argc; ++i) {
    if (is_option(argv[i], "platform"))
      choice.platforms = argv[++i];
    else if (is_option(argv[i], "display"))
      choice.displayArgument = argv[++i];
  }
  return choice;
}

// Qt tries the named platforms in order; one that needs no window system
// starts without a display. `wayland` answers whether a Wayland one is named.
bool all_need_window_system(std::string_view platforms, bool* wayland) {
  std::string_view rest = platforms;
  while (!rest.empty()) {
    size_t end = rest.find(';');
    std::string_view name = rest.substr(0, end);
    if (!name.empty() && !needs_window_system(name)) return false;
    if (wayland && name.starts_with("wayland")) *wayland = true;
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
  }
  return true;
}

}  // namespace

DisplayEnvironment CurrentDisplayEnvironment() {
  return {env("DISPLAY"), env("WAYLAND_DISPLAY"), env("QT_QPA_PLATFORM")};
}

bool DisplayMissing(const DisplayEnvironment& environment, int argc, const char* const* argv) {
  const QtChoice choice = qt_choice(environment, argc, argv);
  if (!environment.display.empty() || !environment.waylandDisplay.empty() || !choice.displayArgument.empty()) {
    return false;
  }
  return all_need_window_system(choice.platforms, nullptr);
}

std::string UnansweredDisplay(const DisplayEnvironment& environment, int argc, const char* const* argv,
                              bool (*answers)(const std::string& display)) {
  const QtChoice choice = qt_choice(environment, argc, argv);
  bool wayland = choice.platforms.empty();  // Qt's own choice may be Wayland
  if (!all_need_window_system(choice.platforms, &wayland)) return {};
  if (wayland && !environment.waylandDisplay.empty()) return {};
  const std::string display = choice.displayArgument.empty() ? environment.display : choice.displayArgument;
  if (display.empty() || answers(display)) return {};
  return display;
}

namespace {
// An X server whose last client leaves resets itself (Xvfb, a bare Xorg), and
// a connection that comes meanwhile is refused: the probe's connection stays
// open until Qt holds its own, so Qt never meets the reset the probe began.
xcb_connection_t* held_probe = nullptr;
}  // namespace

bool X11DisplayAnswers(const std::string& display) {
  ReleaseDisplayProbe();
  xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
  const bool answered = connection && xcb_connection_has_error(connection) == 0;
  if (answered) {
    held_probe = connection;
  } else if (connection) {
    xcb_disconnect(connection);
  }
  return answered;
}

void ReleaseDisplayProbe() {
  if (held_probe) xcb_disconnect(held_probe);
  held_probe = nullptr;
}

std::string UnansweredDisplayMessage(const std::string& display) {
  return "Orvel needs a display: the display " + display + " does not answer";
}

}  // namespace orvel::platform
