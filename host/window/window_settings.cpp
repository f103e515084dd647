/*
 * Loads and saves the window and player preferences as one group of an INI file. Loading overlays
 * stored values on the struct passed in, so the caller's values act as defaults for whatever the
 * file lacks, except always-on-top, which falls back to off. Saving writes every key that loading
 * reads.
 */
#include "window/window_settings.h"

#include <QSettings>
#include <QStandardPaths>
#include "host_log.h"


namespace orvel::window {
namespace {

constexpr const char* kGroup = "WindowSettings";

// A missing entry, or one of 256 characters or more, leaves the member as it was. The text isn't
// checked against the known choices.
void load_text(QSettings& file, const char* name, QString& member) {
  QVariant value = file.value(name);
  if (!value.isValid()) return;
  QString text = value.toString();
  if (text.size() < 256) member = text;
}

void load_flag(QSettings& file, const char* name, bool& member) {
  QVariant value = file.value(name);
  // Any non-zero number counts as on, so 1 and 2 mean the same.
  if (value.isValid()) member = value.toLongLong() != 0;
}

}  // namespace

QString WindowSettingsPath() {
  // The generic location has no application part, so the folder is added by hand.
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/Orvel/WindowSettings.conf";
}

void LoadWindowSettings(WindowSettings& settings, const QString& path) {
  QSettings file(path, QSettings::IniFormat);
  file.beginGroup(kGroup);
  if (file.childKeys().isEmpty()) {
    HOST_DEBUG("LoadSettings: No window settings in the settings file, using default settings");
    settings.alwaysOnTop = false;
    return;
  }
  QVariant onTop = file.value("AlwaysOnTop");
  // Unlike the flags below, a missing key here means off, whatever the struct held before.
  settings.alwaysOnTop = onTop.isValid() && onTop.toLongLong() != 0;
  HOST_DEBUG("LoadSettings: Always on top setting loaded: %s", settings.alwaysOnTop ? "enabled" : "disabled");
  load_text(file, "VLCHwAccel", settings.vlcHwAccel);
  load_text(file, "VLCAudioOutput", settings.vlcAudioOutput);
  load_text(file, "VLCDeinterlace", settings.vlcDeinterlace);
  load_flag(file, "VLCEqualizerEnabled", settings.vlcEqualizerEnabled);
  load_flag(file, "VLCCompressorEnabled", settings.vlcCompressorEnabled);
}

bool SaveWindowSettings(const WindowSettings& settings, const QString& path) {
  QSettings file(path, QSettings::IniFormat);
  file.beginGroup(kGroup);
  file.setValue("AlwaysOnTop", settings.alwaysOnTop ? 1 : 0);
  file.setValue("VLCHwAccel", settings.vlcHwAccel);
  file.setValue("VLCAudioOutput", settings.vlcAudioOutput);
  file.setValue("VLCDeinterlace", settings.vlcDeinterlace);
  file.setValue("VLCEqualizerEnabled", settings.vlcEqualizerEnabled ? 1 : 0);
  file.setValue("VLCCompressorEnabled", settings.vlcCompressorEnabled ? 1 : 0);
  file.endGroup();
  // Writes out now, so that status() can report a failed write; left to the destructor, the error
  // would go unseen.
  file.sync();
  if (file.status() != QSettings::NoError) {
    HOST_ERROR("SaveSettings: Failed to write the settings file: %d", static_cast<int>(file.status()));
    return false;
  }
  return true;
}

}  // namespace orvel::window
