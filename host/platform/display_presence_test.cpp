#include "platform/display_presence.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvel::platform {
namespace {

struct Case {
  const char* what;
  DisplayEnvironment environment;
  std::vector<const char*> arguments;  // after the program's name
  bool missing;
};

bool missing_for(const Case& c) {
  std::vector<const char*> argv{"Orvel"};
  argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
  argv.push_back(nullptr);
  return DisplayMissing(c.environment, static_cast<int>(argv.size()) - 1, argv.data());
}

TEST(DisplayPresence, MissingOnlyWhenEveryPlatformTriedNeedsAWindowSystemThatIsNotThere) {
  const Case cases[] = {
      {"nothing set", {}, {}, true},
      {"X11", {":0", "", ""}, {}, false},
      {"Wayland", {"", "wayland-0", ""}, {}, false},
      {"xcb chosen without DISPLAY", {"", "", "xcb"}, {}, true},
      {"Wayland chosen with plugin arguments", {"", "", "wayland-egl:nomouse"}, {}, true},
      {"offscreen", {"", "", "offscreen"}, {}, false},
      {"offscreen with arguments", {"", "", "offscreen:enable_fonts"}, {}, false},
      {"framebuffer after a window system", {"", "", "wayland;linuxfb"}, {}, false},
      {"only window systems in the list", {"", "", "wayland;xcb;"}, {}, true},
      {"-platform overrides the variable", {"", "", "offscreen"}, {"-platform", "xcb"}, true},
      {"--platform to a framebuffer", {"", "", ""}, {"--platform", "eglfs"}, false},
      {"-display names the X server", {"", "", ""}, {"-display", ":1"}, false},
      {"an empty -display", {"", "", ""}, {"-display", ""}, true},
      {"-platform without its value", {"", "", ""}, {"-platform"}, true},
      {"the program's own arguments", {"", "", ""}, {"offscreen", "--fullscreen"}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(missing_for(c), c.missing) << c.what;
}

}  // namespace
}  // namespace orvel::platform
