#pragma once
// The File and Help menus of the title band and the player-preference
// commands they carry. Every item holds its command id in its action's data;
// the window runs the command when the item is chosen. GUI thread only.

#include <QString>

#include "window/window_settings.h"

class QMenu;
class QWidget;

namespace orvel::window {

enum PreferenceCommand : int {
  kHwAccelAutoCommand = 40020,
  kHwAccelNoneCommand = 40021,
  kHwAccelVaapiCommand = 40022,
  kHwAccelVdpauCommand = 40023,
  kAudioPulseCommand = 40030,
  kAudioAlsaCommand = 40031,
  kDeinterlaceOffCommand = 40040,
  kDeinterlaceLinearCommand = 40041,
  kDeinterlaceBlendCommand = 40042,
  kDeinterlaceMeanCommand = 40043,
  kEqualizerCommand = 40050,
  kCompressorCommand = 40051,
  kRestoreDefaultsCommand = 40052,
};

struct FileMenuState {
  const WindowSettings* settings = nullptr;
  bool windowAlwaysOnTop = false;
  bool fullscreen = false;
  // "Always on Top - This Window" is offered only with more than one window.
  bool severalActiveWindows = false;
};

// A new menu owned by `parent`; the caller shows and deletes it.
QMenu* BuildFileMenu(QWidget* parent, const FileMenuState& state);
QMenu* BuildHelpMenu(QWidget* parent);

// Applies a preference command (40020 to 40052) to `settings`; false for any
// other id.
bool ApplyPreferenceCommand(WindowSettings& settings, int command);

}  // namespace orvel::window
