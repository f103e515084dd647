#pragma once
// Where a live channel sits in the browse lists: its provider, its category
// (the provider's own category id) and its position in that category's page
// order. The position counts only the channels the page would show (the
// visibility rule with the page's switches) in the page's sort, so a client
// that opens the category at that index lands on the same channel.
//
// Runs on a connection the caller holds alone for the call (the store's own,
// under its lock, or a reader connection).

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>

namespace catalog::content {

struct ChannelLocation {
  std::string provider_name;
  std::string category_source_id;  // empty when the channel has no category row
  int64_t channel_index = 0;
  std::string channel_name{};
};

struct ChannelLocationQuery {
  int64_t stream_id = 0;
  std::optional<int64_t> provider_id{};  // any provider when absent (lowest row id wins)
  bool include_hidden = false;
  bool include_adult = false;
  std::string sort{};  // as the page route takes it: "alpha" or the catalogue order
};

// Nothing when no channel of the current generation has the stream id.
std::optional<ChannelLocation> find_channel_location(sqlite3* db, const ChannelLocationQuery& query);

}  // namespace catalog::content
