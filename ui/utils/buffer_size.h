#pragma once
// The playback buffer profile the user chose: the preference "buffer_size"
// ("Small", "Large", "Huge"); without one, "Small". The local proxy's
// configuration turns the profile into its start-up buffer.
// GUI thread (reads the preferences).
#include <QString>

namespace app {

class Preferences;

// "Small" when `prefs` is null or holds no text under "buffer_size".
QString bufferSizePreference(const Preferences* prefs);

}  // namespace app
