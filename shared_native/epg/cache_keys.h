#pragma once
// Texts of the guide store's query-cache keys. Channel ids are used exactly
// as passed; callers lower-case where their query does. Pure.

#include <cstdint>
#include <string>
#include <vector>

namespace catalog::epg {

std::string window_cache_key(const std::string& channel_id, int64_t from_sec, int64_t to_sec);
std::string now_playing_cache_key(const std::string& channel_id, int64_t at_sec);
std::string now_playing_all_cache_key(int64_t at_sec);
// The list enters as an order-sensitive hash of its ids.
std::string batch_cache_key(int64_t from_sec, int64_t to_sec, const std::vector<std::string>& channel_ids);

uint64_t fnv1a64(const std::string& text);

}  // namespace catalog::epg
