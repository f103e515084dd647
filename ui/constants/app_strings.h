#pragma once
// Texts of the UI that carry a placeholder, and their formatter. Pure; any
// thread.

#include <QString>
#include <QStringList>
#include <QVariant>

namespace app {

struct AppStrings {
  static inline const QString resumeFrom = "Resume from %s";
  static inline const QString hdhomerunProviderSaved = "HDHomeRun provider \"%s\" saved";
  static inline const QString m3uProviderSaved = "M3U provider \"%s\" saved";
  static inline const QString xstreamProviderSaved = "XStream provider \"%s\" saved";

  // Each argument in turn, as text, replaces the first "%s" still in the
  // text; placeholders beyond the arguments stay, extra arguments are ignored.
  static QString format(const QString& text, const QVariantList& arguments);
};

}  // namespace app
