/*
 * Checks the two decisions taken before Qt starts: whether a display is missing, and whether the X
 * display Qt would open stays silent. Each table row carries an environment and arguments, which a
 * helper turns into an argv like main's before calling the function under test. The tables contact
 * no X server, since only_zero_answers decides which display answers; the last test alone goes
 * through a real connection attempt.
 */
#include "platform/display_presence.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvel::platform {
namespace {

// Shared by both tables; `missing` is compared in the first test only, and the second fills it
// with false.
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
  // The closing null is not counted: {"-platform", "xcb"} makes four entries and an argc of 3.
  return DisplayMissing(c.environment, static_cast<int>(argv.size()) - 1, argv.data());
}

// A last option without its value is ignored: with "-platform" alone argc is 2, the scan stops
// before index 1, and the empty platform list counts as needing a window system. In "wayland;xcb;"
// nothing is left after the last semicolon, so no empty name is judged.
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

// The displays that answer in these cases: ":0" alone.
bool only_zero_answers(const std::string& display) { return display == ":0"; }

std::string unanswered_for(const Case& c) {
  std::vector<const char*> argv{"Orvel"};
  argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
  argv.push_back(nullptr);
  return UnansweredDisplay(c.environment, static_cast<int>(argv.size()) - 1, argv.data(), only_zero_answers);
}

// An explicit platform list decides whether WAYLAND_DISPLAY matters: with "xcb" the Wayland
// session is ignored and :87 is asked, while an empty list leaves Wayland possible and nothing is
// asked.
TEST(DisplayPresence, UnansweredWhenTheXDisplayQtWouldOpenDoesNotAnswer) {
  struct Expected {
    Case c;
    const char* unanswered;
  };
  const Expected cases[] = {
      {{"an answering display", {":0", "", ""}, {}, false}, ""},
      {{"a silent display", {":87", "", ""}, {}, false}, ":87"},
      {{"a silent display, xcb chosen", {":87", "", "xcb"}, {}, false}, ":87"},
      {{"-display names the silent one", {":0", "", ""}, {"-display", ":87"}, false}, ":87"},
      {{"offscreen needs none", {":87", "", "offscreen"}, {}, false}, ""},
      {{"a framebuffer after xcb", {":87", "", "xcb;linuxfb"}, {}, false}, ""},
      {{"Wayland may be Qt's own choice", {":87", "wayland-0", ""}, {}, false}, ""},
      {{"xcb chosen beside a Wayland session", {":87", "wayland-0", "xcb"}, {}, false}, ":87"},
      {{"no display at all is the other message's", {"", "", ""}, {}, false}, ""},
  };
  for (const Expected& e : cases) EXPECT_EQ(unanswered_for(e.c), e.unanswered) << e.c.what;
}

// A display number no server listens on, on this machine.
TEST(DisplayPresence, NoXServerAtADisplayNumberNobodyUses) {
  // A failed attempt is disconnected inside the call, so no probe is left to release.
  EXPECT_FALSE(X11DisplayAnswers(":64999"));
  EXPECT_EQ(UnansweredDisplayMessage(":64999"), "Orvel needs a display: the display :64999 does not answer");
}

}  // namespace
}  // namespace orvel::platform
