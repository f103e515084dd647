#pragma once
// The settings that every window shares and that outlive a run: always on top
// and the five player preferences of the File menu. Kept in
// "$XDG_CONFIG_HOME/Orvel/WindowSettings.conf" (INI), one group for all
// windows; the last window to save decides what the next one loads.
//
// The player preferences are chosen, shown and kept here; the player itself
// starts with its fixed options and reads none of them. GUI thread only.

#include <QString>

namespace orvel::window {

struct WindowSettings {
  bool alwaysOnTop = false;
  QString vlcHwAccel = "auto";           // "auto", "none", "vaapi", "vdpau"
  QString vlcAudioOutput = "pulse";      // "pulse", "alsa"
  QString vlcDeinterlace = "off";        // "off", "linear", "blend", "mean"
  bool vlcEqualizerEnabled = false;
  bool vlcCompressorEnabled = false;
};

// "<config folder>/Orvel/WindowSettings.conf".
QString WindowSettingsPath();

// Fills `settings` from the file: "AlwaysOnTop" false when absent, every
// other value only when present (a text of 256 or more characters is
// skipped), any non-zero number counting as on.
void LoadWindowSettings(WindowSettings& settings, const QString& path = WindowSettingsPath());
// Writes all six values (flags as 1 or 0); false with a logged error when the
// file cannot be written.
bool SaveWindowSettings(const WindowSettings& settings, const QString& path = WindowSettingsPath());

}  // namespace orvel::window
