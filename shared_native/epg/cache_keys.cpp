/*
 * Builds each key from a prefix for the kind of query and its arguments, joined by colons.
 */
#include "epg/cache_keys.h"

namespace catalog::epg {

uint64_t fnv1a64(const std::string& text) {
  uint64_t hash = 14695981039346656037ull;
  // Unsigned, as a negative char would be sign-extended and change the upper bits of the hash.
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

std::string window_cache_key(const std::string& channel_id, int64_t from_sec, int64_t to_sec) {
  return "window:" + channel_id + ":" + std::to_string(from_sec) + ":" + std::to_string(to_sec);
}

std::string now_playing_cache_key(const std::string& channel_id, int64_t at_sec) {
  return "now_playing:" + channel_id + ":" + std::to_string(at_sec);
}

std::string now_playing_all_cache_key(int64_t at_sec) { return "now_playing_all:" + std::to_string(at_sec); }

std::string batch_cache_key(int64_t from_sec, int64_t to_sec, const std::vector<std::string>& channel_ids) {
  uint64_t h = 0;
  // The shifted copies of h make the order count. An empty list leaves h at 0, as in
  // "batch:10:20:0".
  for (const std::string& id : channel_ids) h ^= fnv1a64(id) + 0x9e3779b9ull + (h << 6) + (h >> 2);
  return "batch:" + std::to_string(from_sec) + ":" + std::to_string(to_sec) + ":" + std::to_string(h);
}

}  // namespace catalog::epg
