/*
 * Builds the question asked before a reset, with a closing sentence on the downloads that go with
 * it when there are some.
 */
#include "drawer/reset_confirmation.h"

#include <QStringList>

#include "drawer/cache_files.h"

namespace app {

namespace {

constexpr int kTitlesNamed = 3;

}  // namespace

QString resetConfirmationText(const DownloadsOnDisk& downloads) {
  QString text = QStringLiteral(
      "Are you sure you want to reset the app?\nAll providers and settings will be deleted. This cannot be undone.");
  if (downloads.count <= 0) return text;
  QStringList named = downloads.titles.mid(0, kTitlesNamed);
  // Counted from the total, not the title list: 5 downloads with 4 titles name three and add "and
  // 2 more"; without titles just the count and size appear.
  const qsizetype unnamed = downloads.count - named.size();
  if (unnamed > 0 && !named.isEmpty()) named.last() += QStringLiteral(" and %1 more").arg(unnamed);
  const QString which = downloads.count == 1 ? QStringLiteral("Your download")
                                             : QStringLiteral("Your %1 downloads").arg(downloads.count);
  text += QStringLiteral("\n%1 (%2) will be deleted too").arg(which, diskSizeText(downloads.bytes));
  if (!named.isEmpty()) text += QStringLiteral(": ") + named.join(QStringLiteral(", "));
  return text + QLatin1Char('.');
}

}  // namespace app
