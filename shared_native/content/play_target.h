#pragma once
// Whether the catalogue has what a play request names: the provider by its
// name (exact, then without case) or its row id, and the channel, movie or
// series by its id in the provider's current rows. Only the kinds the store
// holds for a provider are answered; for the others (a playlist's movies,
// an episode, a tuner's channels) the store cannot tell.
//
// Runs on a connection the caller holds alone for the call.

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>

namespace catalog::content {

struct PlayProvider {
  int64_t id = 0;
  std::string type;
};

std::optional<PlayProvider> find_play_provider(sqlite3* db, const std::string& reference);

enum class PlayItemKind { kChannel, kMovie, kSeries };

// Nothing when the store does not keep items of `kind` for providers of the
// provider's type; else whether one of the current rows has `item_id`.
std::optional<bool> provider_has_item(sqlite3* db, const PlayProvider& provider, PlayItemKind kind,
                                      const std::string& item_id);

}  // namespace catalog::content
