/*
 * Converts settings between the form the page shows and the form that is stored, and decides which
 * editor texts may be stored. The functions keep no state apart from one constant language list.
 * The two parsers answer std::nullopt for a text that must not be stored, so a caller can leave
 * the old value alone.
 */
#include "settings/app_settings_values.h"

#include <algorithm>
#include <cmath>

namespace app {

// Ignores case, and any other stored text, the empty one included, shows as Stable.
// channelToStored() turns Stable back into the empty string.
QString AppSettingsValues::channelFromStored(const QString& stored) {
  return stored.compare(QLatin1String("beta"), Qt::CaseInsensitive) == 0 ? QStringLiteral("Beta")
                                                                         : QStringLiteral("Stable");
}

QString AppSettingsValues::channelToStored(const QString& shown) {
  return shown.toLower() == QLatin1String("beta") ? QStringLiteral("beta") : QString();
}

QString AppSettingsValues::subtitleFromStored(const QString& stored) {
  return stored.isEmpty() ? QString::fromLatin1(kNoSubtitles) : stored;
}

QString AppSettingsValues::subtitleToStored(const QString& shown) {
  return shown == QLatin1String(kNoSubtitles) ? QString() : shown;
}

const QStringList& settingsLanguages() {
  static const QStringList languages = {
      "No preference", "Mandarin Chinese", "Spanish", "English",    "Hindi",           "Bengali",
      "Portuguese",    "Russian",          "Japanese", "Western Punjabi", "Marathi",   "Telugu",
      "Wu Chinese",    "Turkish",          "Korean",  "French",     "German",          "Vietnamese",
      "Tamil",         "Urdu",             "Javanese", "Italian",   "Egyptian Arabic", "Gujarati",
      "Iranian Persian", "Bhojpuri"};
  return languages;
}

QString _formatDuration(double value, bool hours) {
  if (!hours) return QString::number(value, 'f', 1) + " seconds";
  if (value < 24) return QString::number(value, 'f', 1) + " hours";
  return QString::number(value / 24.0, 'f', 1) + " days";
}

// Keeps binary rounding errors from adding up over many slider steps: 0.1 + 0.2 gives
// 0.30000000000000004, which comes back as 0.3.
double twoDecimals(double value) { return QString::number(value, 'f', 2).toDouble(); }

double sliderStep(double value, double step, double low, double high) {
  return twoDecimals(std::clamp(value + step, low, high));
}

std::optional<std::int64_t> parseSettingsPort(const QString& text) {
  bool ok = false;
  const qlonglong port = text.trimmed().toLongLong(&ok);
  // toLongLong() clears `ok` for letters, an empty text and numbers too large for 64 bits.
  // Comparing with the trimmed text refuses " 80", which would otherwise parse as 80.
  if (!ok || text.trimmed() != text || port <= 0 || port >= 65536) return std::nullopt;
  return port;
}

std::optional<QString> acceptedPasscode(const QString& text) {
  const QString code = text.toLower();
  // An empty code is a valid answer that clears the passcode, unlike std::nullopt, which means do
  // not store.
  if (code.isEmpty()) return code;
  if (code.size() != 4) return std::nullopt;
  for (QChar c : code) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return std::nullopt;
  }
  return code;
}

}  // namespace app
