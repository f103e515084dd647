#pragma once
// The settings screen's copy of the app settings in display form, the
// rules that turn it into stored form and back, and the rules for what the
// web server's editors may store. Plain values; no services.
#include <cstdint>
#include <optional>

#include <QString>
#include <QStringList>

namespace app {

inline constexpr const char* kNoSubtitles = "Don't show subtitles";

struct AppSettingsValues {
  double networkCacheSeconds = 5.0;
  double guideIntervalHours = 4.0;
  QString updateChannel = "Stable";
  bool experimental = false;
  bool errorReporting = false;
  QString audioLanguage = "English";
  QString subtitleLanguage = kNoSubtitles;
  bool preferHighQuality = true;
  bool sortCategories = false;
  bool sortChannels = false;
  std::int64_t webServerPort = 6969;
  QString webServerPassword;
  bool forceLandscape = true;
  bool allowPiP = true;

  static QString channelFromStored(const QString& stored);
  static QString channelToStored(const QString& shown);
  static QString subtitleFromStored(const QString& stored);
  static QString subtitleToStored(const QString& shown);
};

// The 26 languages of both language dialogs, "No preference" first.
const QStringList& settingsLanguages();

// "5.0 seconds", "4.0 hours", "1.5 days".
QString _formatDuration(double value, bool hours);
// The value brought to two decimals (formatted and read back).
double twoDecimals(double value);
// One arrow step of a slider: `step` added, clamped to the limits, two decimals.
double sliderStep(double value, double step, double low, double high);

// A port the field may store: a whole number 1..65535, else none.
std::optional<std::int64_t> parseSettingsPort(const QString& text);
// A passcode the field may store: empty, or exactly four characters of
// [a-z0-9] after lower-casing; anything else (a partial code above all) none.
std::optional<QString> acceptedPasscode(const QString& text);

}  // namespace app
