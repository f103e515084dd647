/*
 * Builds account users and library sections from Plex JSON objects, member by member, with the
 * reading of text and flags left to the json helpers.
 */
#include "models/plex_home_user.h"

#include "utils/plex_json.h"

namespace plex {

PlexHomeUser PlexHomeUser::fromJson(const QJsonObject& json) {
  PlexHomeUser user;
  user.id = json::asText(json, {"id"}, QString());
  // `user.id` is the last resort for the title, so the id has to be read first.
  user.title = json::asText(json, {"title", "name", "username", "email"}, user.id);
  user.authToken = json::asText(json, {"authToken"}, QString());
  user.thumb = json::textOrAbsent(json, {"thumb"});
  user.home = json::triState(json.value(QStringLiteral("home")));
  user.guest = json::triState(json.value(QStringLiteral("guest")));
  user.restricted = json::triState(json.value(QStringLiteral("restricted")));
  return user;
}

PlexLibrarySection PlexLibrarySection::fromJson(const QJsonObject& json) {
  PlexLibrarySection section;
  // The result is not used; the call is here for its type check, which throws for a "key" that is
  // not text.
  json::textOrAbsent(json, {"key"});
  section.key = json::asText(json, {"key", "id"}, QString());
  section.title = json::asText(json, {"title", "name"}, QString());
  section.type = json::asText(json, {"type"}, QString());
  section.agent = json::textOrAbsent(json, {"agent"});
  section.language = json::textOrAbsent(json, {"language"});
  return section;
}

}  // namespace plex
