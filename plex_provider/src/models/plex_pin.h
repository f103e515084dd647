#pragma once
// A sign-in PIN of the Plex account service.
//
// The core passes on no expiry, so a PIN whose answer names none of
// "expiresIn", "expires_in" and "expiresAt" counts as valid for
// `kDefaultLifetimeSeconds` from the moment it was read; otherwise the
// wizard's automatic polling would stop after its first try. `userCode` is
// the whole sanitised code: the account service's codes may be longer than
// four characters, and a shortened one cannot be entered.
#include <map>

#include <QDateTime>
#include <QJsonObject>
#include <QString>

namespace plex {

struct PlexPin {
  static constexpr int kDefaultLifetimeSeconds = 600;

  QString id;
  QString code;
  QDateTime expiresAt;
  QString verificationUrl;
  std::map<QString, QString> codes;  // candidate codes by their JSON key, sanitised

  // `defaultLinkPage` is the verification URL when the answer names none.
  // Throws PlexFormatError for an "expiresIn" that is not an integer.
  static PlexPin fromJson(const QJsonObject& json, const QString& defaultLinkPage,
                          const QDateTime& nowUtc = QDateTime::currentDateTimeUtc());
  // Trimmed, A-Z a-z 0-9 only, upper-cased.
  static QString sanitize(const QString& raw);

  QString userCode() const;
  bool isExpired(const QDateTime& nowUtc = QDateTime::currentDateTimeUtc()) const { return nowUtc > expiresAt; }
};

struct PlexToken {
  QString token;
  bool isNotEmpty() const { return !token.isEmpty(); }
};

}  // namespace plex
