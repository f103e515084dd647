/*
 * Builds the title band's menus from a snapshot of the settings and turns chosen preference
 * commands back into setting changes. One table of choices drives both directions: the menu
 * builder reads it to label and check items, and ApplyPreferenceCommand reads it to find which
 * text setting an id writes. A menu doesn't follow later changes, so it has to be built again to
 * show them.
 */
#include "window/window_menus.h"

#include <QMenu>

#include "window/title_band_controls.h"
#include "host_log.h"


namespace orvel::window {
namespace {

// One radio-like option: choosing `command` stores `value` in the setting that `member` points to.
// The member pointer also serves as the group key, since options with the same member form one
// submenu.
struct Choice {
  int command;
  const char* label;
  const char* value;
  QString WindowSettings::*member;
};

// Table order is menu order within each submenu. A new option needs just a row here and an unused
// command id.
const Choice kChoices[] = {
    {kHwAccelAutoCommand, "&Auto", "auto", &WindowSettings::vlcHwAccel},
    {kHwAccelNoneCommand, "&None", "none", &WindowSettings::vlcHwAccel},
    {kHwAccelVaapiCommand, "&VA-API", "vaapi", &WindowSettings::vlcHwAccel},
    {kHwAccelVdpauCommand, "V&DPAU", "vdpau", &WindowSettings::vlcHwAccel},
    {kAudioPulseCommand, "&PulseAudio", "pulse", &WindowSettings::vlcAudioOutput},
    {kAudioAlsaCommand, "&ALSA", "alsa", &WindowSettings::vlcAudioOutput},
    {kDeinterlaceOffCommand, "&Off", "off", &WindowSettings::vlcDeinterlace},
    {kDeinterlaceLinearCommand, "&Linear", "linear", &WindowSettings::vlcDeinterlace},
    {kDeinterlaceBlendCommand, "&Blend", "blend", &WindowSettings::vlcDeinterlace},
    {kDeinterlaceMeanCommand, "&Mean", "mean", &WindowSettings::vlcDeinterlace},
};

// Only a set item carries a check mark; the others show none at all.
QAction* add_item(QMenu* menu, const QString& label, int command, bool checked = false) {
  // The id travels in the action's data, so whoever receives the chosen action needs no pointer to
  // the item.
  QAction* action = menu->addAction(label);
  action->setData(command);
  if (checked) {
    action->setCheckable(true);
    action->setChecked(true);
  }
  return action;
}

// Picks the rows of one setting and checks the row whose value equals the current text. With
// vlcHwAccel at "vaapi" only "VA-API" is checked; a text that matches no row leaves the whole
// submenu unchecked.
void add_choices(QMenu* menu, const WindowSettings& settings, QString WindowSettings::*member) {
  for (const Choice& choice : kChoices)
    if (choice.member == member)
      add_item(menu, choice.label, choice.command, settings.*member == QLatin1String(choice.value));
}

}  // namespace

QMenu* BuildFileMenu(QWidget* parent, const FileMenuState& state) {
  // `state.settings` defaults to null but is dereferenced at once, so the caller must set it.
  const WindowSettings& settings = *state.settings;
  auto* menu = new QMenu(parent);
  add_item(menu, "&New Window", kNewWindowCommand);
  menu->addSeparator();
  add_item(menu, "&Settings...", kSettingsCommand);
  QMenu* player = menu->addMenu("&VLC Settings");
  add_choices(player->addMenu("&Hardware Acceleration"), settings, &WindowSettings::vlcHwAccel);
  add_choices(player->addMenu("&Audio Output"), settings, &WindowSettings::vlcAudioOutput);
  add_choices(player->addMenu("&Deinterlacing"), settings, &WindowSettings::vlcDeinterlace);
  player->addSeparator();
  add_item(player, "&Equalizer", kEqualizerCommand, settings.vlcEqualizerEnabled);
  add_item(player, "&Compressor", kCompressorCommand, settings.vlcCompressorEnabled);
  player->addSeparator();
  add_item(player, "&Restore Defaults", kRestoreDefaultsCommand);
  menu->addSeparator();
  add_item(menu, "Always on &Top", kAlwaysOnTopCommand, settings.alwaysOnTop);
  if (state.severalActiveWindows) {
    QAction* thisWindow =
        add_item(menu, "Always on Top - &This Window", kThisWindowOnTopCommand, state.windowAlwaysOnTop);
    // The per-window item is greyed out while the global setting is on, as that already covers
    // this window.
    thisWindow->setEnabled(!settings.alwaysOnTop);
  }
  menu->addSeparator();
  // Qt shows the text after the tab in the shortcut column; it doesn't bind the key.
  add_item(menu, "&Fullscreen\tF11", kFullscreenCommand, state.fullscreen);
  menu->addSeparator();
  add_item(menu, "E&xit", kExitCommand);
  return menu;
}

QMenu* BuildHelpMenu(QWidget* parent) {
  auto* menu = new QMenu(parent);
  add_item(menu, "&About Orvel...", kAboutCommand);
  return menu;
}

// Changes only the struct in memory; saving it and acting on it are left to the caller.
bool ApplyPreferenceCommand(WindowSettings& settings, int command) {
  for (const Choice& choice : kChoices) {
    if (choice.command == command) {
      settings.*choice.member = choice.value;
      return true;
    }
  }
  switch (command) {
    case kEqualizerCommand:
      settings.vlcEqualizerEnabled = !settings.vlcEqualizerEnabled;
      return true;
    case kCompressorCommand:
      settings.vlcCompressorEnabled = !settings.vlcCompressorEnabled;
      return true;
    case kRestoreDefaultsCommand: {
      // Starts from a default-constructed struct and carries alwaysOnTop over, because it's a
      // window preference and not a player one.
      WindowSettings defaults;
      defaults.alwaysOnTop = settings.alwaysOnTop;
      settings = defaults;
      HOST_INFO("VLC settings restored to defaults");
      return true;
    }
    default:
      return false;
  }
}

}  // namespace orvel::window
