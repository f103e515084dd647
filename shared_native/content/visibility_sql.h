#pragma once
// The kinds of catalogue items and the SQL pieces of the visibility rule,
// shared by browse, category counts, search and guide coverage so that every
// read applies the same rule. The pieces are fixed texts (aliases only); no
// caller input is ever pasted into them.
//
// Visibility of an item: its generation equals its provider's current
// generation of its kind; item and category not hidden; item and category
// not adult-flagged unless the provider's filter_adult is 0. Statements join
// providers as `p` and categories as `cat` with inner joins.

#include <optional>
#include <string>
#include <string_view>

namespace catalog::content {

struct ItemKind {
  std::string_view category_type;      // "live", "vod", "series"
  std::string_view table;              // "channels", "vod", "series"
  std::string_view generation_column;  // on providers
};

inline constexpr ItemKind kLiveKind{"live", "channels", "live_generation"};
inline constexpr ItemKind kVodKind{"vod", "vod", "vod_generation"};
inline constexpr ItemKind kSeriesKind{"series", "series", "series_generation"};

// The kind whose category type is `type`, exactly; nothing otherwise.
std::optional<ItemKind> kind_for_category_type(std::string_view type);
// Whether `table` names one of the three item tables, exactly.
bool is_item_table(std::string_view table);

// "AND a.hidden = 0 AND cat.hidden = 0 "
std::string hidden_filter(std::string_view alias);
// "AND (a.is_adult = 0 OR p.filter_adult = 0) AND (cat.is_adult = 0 OR p.filter_adult = 0) "
std::string adult_filter(std::string_view alias);
// "AND a.generation = p.<generation column> "
std::string generation_filter(std::string_view alias, const ItemKind& kind);
// The three together, with the two switches that lift the first two.
std::string visibility_filter(std::string_view alias, const ItemKind& kind, bool include_hidden, bool include_adult);

}  // namespace catalog::content
