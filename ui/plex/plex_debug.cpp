/*
 * Masks token values by pattern before a line reaches the logging category.
 */
#include "plex/plex_debug.h"

#include <QLoggingCategory>
#include <QRegularExpression>

namespace app {

Q_LOGGING_CATEGORY(plexCategory, "orvel.plex")

QString maskPlexTokens(QString line) {
  // The captured name is put back and the value replaced: "X-Plex-Token=abc&x=1" becomes
  // "X-Plex-Token=***&x=1".
  static const QRegularExpression patterns[] = {
      QRegularExpression(QStringLiteral("(X-Plex-Token[=:]\\s*)[^&\\s\"',]+"), QRegularExpression::CaseInsensitiveOption),
      QRegularExpression(QStringLiteral("(\"(?:authToken|accessToken|token)\"\\s*:\\s*\")[^\"]*")),
  };
  for (const auto& pattern : patterns) line.replace(pattern, QStringLiteral("\\1***"));
  return line;
}

void plexDebug(const QString& line) { qCDebug(plexCategory).noquote() << maskPlexTokens(line); }

}  // namespace app
