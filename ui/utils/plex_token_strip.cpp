/*
 * Strips the token from a URL's query or from a header map and returns the result as a new value,
 * leaving the argument untouched.
 */
#include "utils/plex_token_strip.h"

#include <QUrl>
#include <QUrlQuery>

namespace app {

QString withoutPlexToken(const QString& url) {
  // Text without the name returns before parsing, so its encoding stays exactly as given.
  if (!url.contains(QLatin1String(kPlexTokenName), Qt::CaseInsensitive)) return url;
  QUrl parsed(url);
  if (!parsed.isValid() || !parsed.hasQuery()) return url;
  QUrlQuery query(parsed);
  QList<QPair<QString, QString>> kept;
  // Items stay percent-encoded until the query is rebuilt, so a %26 inside a value does not turn
  // into a separator. For example, x=1&x-plex-token=T&y=2 becomes x=1&y=2.
  for (const auto& item : query.queryItems(QUrl::FullyEncoded)) {
    if (item.first.compare(QLatin1String(kPlexTokenName), Qt::CaseInsensitive) != 0) kept.append(item);
  }
  QUrlQuery rest;
  rest.setQueryItems(kept);
  parsed.setQuery(kept.isEmpty() ? QString() : rest.toString(QUrl::FullyEncoded), QUrl::StrictMode);
  if (kept.isEmpty()) parsed.setQuery(QString());
  return parsed.toString(QUrl::FullyEncoded);
}

QMap<QString, QString> withoutPlexToken(const QMap<QString, QString>& headers) {
  QMap<QString, QString> kept;
  for (auto it = headers.begin(); it != headers.end(); ++it) {
    if (it.key().compare(QLatin1String(kPlexTokenName), Qt::CaseInsensitive) != 0) kept.insert(it.key(), it.value());
  }
  return kept;
}

}  // namespace app
