/*
 * Builds the WHERE pieces of the visibility rule. Each piece starts with AND and ends with a
 * space, so they can be chained freely but must follow an existing condition.
 */
#include "content/visibility_sql.h"

namespace catalog::content {

std::optional<ItemKind> kind_for_category_type(std::string_view type) {
  for (const ItemKind& kind : {kLiveKind, kVodKind, kSeriesKind}) {
    if (kind.category_type == type) return kind;
  }
  return std::nullopt;
}

bool is_item_table(std::string_view table) { return table == "channels" || table == "vod" || table == "series"; }

std::string hidden_filter(std::string_view alias) {
  const std::string a(alias);
  return "AND " + a + ".hidden = 0 AND cat.hidden = 0 ";
}

std::string adult_filter(std::string_view alias) {
  const std::string a(alias);
  return "AND (" + a + ".is_adult = 0 OR p.filter_adult = 0) AND (cat.is_adult = 0 OR p.filter_adult = 0) ";
}

std::string generation_filter(std::string_view alias, const ItemKind& kind) {
  return "AND " + std::string(alias) + ".generation = p." + std::string(kind.generation_column) + " ";
}

// Generation has no switch: rows of another generation stay out even when both flags are true. For
// alias "v" and kVodKind that case gives just "AND v.generation = p.vod_generation ".
std::string visibility_filter(std::string_view alias, const ItemKind& kind, bool include_hidden, bool include_adult) {
  std::string sql;
  if (!include_hidden) sql += hidden_filter(alias);
  if (!include_adult) sql += adult_filter(alias);
  sql += generation_filter(alias, kind);
  return sql;
}

}  // namespace catalog::content
