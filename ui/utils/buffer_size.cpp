/*
 * Reads the buffer size preference, giving "Small" without preferences or a stored value.
 */
#include "utils/buffer_size.h"

#include "utils/preferences.h"

namespace app {

QString bufferSizePreference(const Preferences* prefs) {
  const QString fallback = QStringLiteral("Small");
  if (!prefs) return fallback;
  return prefs->getString(QStringLiteral("buffer_size")).value_or(fallback);
}

}  // namespace app
