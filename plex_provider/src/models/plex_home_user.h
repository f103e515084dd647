#pragma once
// A member of the account's Plex Home, and a library section of a server.
// Immutable values; any thread.
#include <optional>

#include <QJsonObject>
#include <QString>

namespace plex {

struct PlexHomeUser {
  QString id;
  QString title;
  QString authToken;
  std::optional<QString> thumb;
  std::optional<bool> home;
  std::optional<bool> guest;
  std::optional<bool> restricted;

  static PlexHomeUser fromJson(const QJsonObject& json);
  bool isRestricted() const { return restricted.value_or(false); }
};

struct PlexLibrarySection {
  QString key;
  QString title;
  QString type;  // "movie", "show", "artist", "photo", ... ("livetv" for the live TV entry)
  std::optional<QString> agent;
  std::optional<QString> language;

  // Throws PlexFormatError for a "key" that is not text.
  static PlexLibrarySection fromJson(const QJsonObject& json);
};

}  // namespace plex
