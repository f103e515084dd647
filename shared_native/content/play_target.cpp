/*
 * Answers in two steps whether the catalogue holds what a play request names. The first finds the
 * provider row for a reference text; the second takes that row's id and type and looks for the
 * item among the provider's current generation. An empty optional from the second means the store
 * cannot tell, which callers must keep apart from false.
 */
#include "content/play_target.h"

#include "content/provider_kind.h"
#include "content/sqlite_statement.h"

namespace catalog::content {

// Comparisons yield 1 or 0, so sorting them descending puts the exact name first, then the name
// differing in case, then a row id match. With providers "Home" and "home", the reference "home"
// picks the second; "12" picks a provider named 12 before the one with id 12. The lowest id
// settles what is left.
std::optional<PlayProvider> find_play_provider(sqlite3* db, const std::string& reference) {
  if (!db || reference.empty()) return std::nullopt;
  // An exact name wins over one that differs in case; a text of digits
  // alone may also be the row id.
  Statement find(db,
                 "SELECT id, type FROM providers WHERE name = ?1 OR name = ?1 COLLATE NOCASE OR "
                 "(?1 GLOB '[0-9]*' AND ?1 NOT GLOB '*[^0-9]*' AND id = CAST(?1 AS INTEGER)) "
                 "ORDER BY name = ?1 DESC, name = ?1 COLLATE NOCASE DESC, id LIMIT 1;");
  find.bind_text(1, reference);
  if (!find.next_row()) return std::nullopt;
  return PlayProvider{find.column_int64(0), find.column_text(1)};
}

std::optional<bool> provider_has_item(sqlite3* db, const PlayProvider& provider, PlayItemKind kind,
                                      const std::string& item_id) {
  if (!db) return std::nullopt;
  const ProviderKind type = provider_kind(normalized_provider_type(provider.type));
  const char* sql = nullptr;
  // Each case either returns or sets the query, so sql is not null after the switch. A new kind
  // must do the same.
  switch (kind) {
    case PlayItemKind::kChannel:
      if (type != ProviderKind::kXtream && type != ProviderKind::kM3u) return std::nullopt;
      // CAST alone would read "12abc" as 12 and match the wrong channel, so the GLOB test refuses
      // an id with a non-digit in it. The movie query does the same.
      sql = "SELECT 1 FROM channels c JOIN providers p ON p.id = c.provider_id WHERE c.provider_id = ?1 "
            "AND c.stream_id = CAST(?2 AS INTEGER) AND ?2 NOT GLOB '*[^0-9]*' AND c.generation = p.live_generation "
            "LIMIT 1;";
      break;
    case PlayItemKind::kMovie:
      if (type != ProviderKind::kXtream) return std::nullopt;
      sql = "SELECT 1 FROM vod v JOIN providers p ON p.id = v.provider_id WHERE v.provider_id = ?1 "
            "AND v.stream_id = CAST(?2 AS INTEGER) AND ?2 NOT GLOB '*[^0-9]*' AND v.generation = p.vod_generation "
            "LIMIT 1;";
      break;
    case PlayItemKind::kSeries:
      if (type != ProviderKind::kXtream) return std::nullopt;
      // Series ids are compared as they are, with no cast, so the digit test of the other two
      // queries is not needed.
      sql = "SELECT 1 FROM series s JOIN providers p ON p.id = s.provider_id WHERE s.provider_id = ?1 "
            "AND s.series_id = ?2 AND s.generation = p.series_generation LIMIT 1;";
      break;
  }
  Statement find(db, sql);
  find.bind_int64(1, provider.id);
  find.bind_text(2, item_id);
  return find.next_row();
}

}  // namespace catalog::content
