#pragma once
// The free-streams catalogue: playlists grouped by language, the ones
// recommended for the user, and the user's country and languages as the
// server saw them. Every field is required except `userCountry`; a missing
// one, a value of the wrong type or a list element that is not a text makes
// `fromJson` throw `toolkit::JsonReadError`. Immutable values; any thread.

#include <optional>

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

namespace app::catalog {

struct FreeStreamsCountryDto {
  QString code, name;
  static FreeStreamsCountryDto fromJson(const QJsonObject& json);
  QJsonObject toJson() const;
  bool operator==(const FreeStreamsCountryDto&) const = default;
};

struct FreeStreamsPlaylistDto {
  QString id, fileName, countryCode, countryName, displayTitle, downloadUrl;
  QStringList languageCodes;
  static FreeStreamsPlaylistDto fromJson(const QJsonObject& json);
  QJsonObject toJson() const;
  bool operator==(const FreeStreamsPlaylistDto&) const = default;
};

struct FreeStreamsSectionDto {
  QString languageCode, languageName;
  QList<FreeStreamsPlaylistDto> playlists;
  static FreeStreamsSectionDto fromJson(const QJsonObject& json);
  QJsonObject toJson() const;
  bool operator==(const FreeStreamsSectionDto&) const = default;
};

struct FreeStreamsResultDto {
  QList<FreeStreamsSectionDto> sections;
  QList<FreeStreamsPlaylistDto> recommended;
  std::optional<FreeStreamsCountryDto> userCountry;  // written as null when none
  QStringList userLanguageCodes;
  QStringList userLanguageNames;
  static FreeStreamsResultDto fromJson(const QJsonObject& json);
  QJsonObject toJson() const;
  bool operator==(const FreeStreamsResultDto&) const = default;
};

}  // namespace app::catalog
