#pragma once
// Whether the program has a display to open its windows on, decided before the
// Qt application object exists: without one Qt aborts, and the crash handler
// would report a missing display as a crash.
//
// A display is missing when every platform Qt would try is a windowing
// system's (xcb or Wayland, the default when none is chosen) and neither
// DISPLAY nor WAYLAND_DISPLAY is set (an empty value counts as unset), nor
// "-display" given. A platform chosen by QT_QPA_PLATFORM or "-platform" that
// draws elsewhere (offscreen, eglfs, linuxfb, vnc, ...) needs neither.

#include <string>

namespace orvel::platform {

inline constexpr const char* kNoDisplayMessage = "Orvel needs a display: no DISPLAY or WAYLAND_DISPLAY is set";

struct DisplayEnvironment {
  std::string display;         // DISPLAY
  std::string waylandDisplay;  // WAYLAND_DISPLAY
  std::string qpaPlatform;     // QT_QPA_PLATFORM: names separated by ';', each optionally ":arguments"
};

DisplayEnvironment CurrentDisplayEnvironment();
// `argc`/`argv` as main received them; Qt's "-platform" and "-display" (also
// with two dashes) are read from them.
bool DisplayMissing(const DisplayEnvironment& environment, int argc, const char* const* argv);

// The X display Qt would open and that does not answer (`answers` asks it),
// or empty: Qt aborts there too. Asked only when every platform Qt would try
// is a windowing system's and none is a Wayland one with WAYLAND_DISPLAY set.
std::string UnansweredDisplay(const DisplayEnvironment& environment, int argc, const char* const* argv,
                              bool (*answers)(const std::string& display));
// Whether an X server answers at `display` (a connection and its handshake).
// An answering connection is held until ReleaseDisplayProbe, which the
// program calls once Qt has connected: the server would reset itself when
// the probe, its only client, left, and refuse Qt's connection meanwhile.
bool X11DisplayAnswers(const std::string& display);
void ReleaseDisplayProbe();
std::string UnansweredDisplayMessage(const std::string& display);

}  // namespace orvel::platform
