#pragma once
// Word of a change to a content database, for whoever shows its rows: every
// window of the process opens its own store handle on the same file, and the
// management API tells its WebSocket clients, so a provider, a hidden flag or
// a favourite written through any handle reaches every screen.
//
// Process-wide. Listeners are called on the writer's thread, after the write,
// outside the hub's lock; they must not block and must not write to a store.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace catalog::content {

enum class ContentChange { providers, filters, favorites };

std::string_view content_change_text(ContentChange change);

using ContentChangeListener = std::function<void(ContentChange change, int64_t provider_id)>;

// Listens to the changes of the database at `db_path` (compared as canonical
// paths); the ticket ends it with remove_content_change_listener.
uint64_t add_content_change_listener(const std::string& db_path, ContentChangeListener listener);
void remove_content_change_listener(uint64_t ticket);

// `provider_id` 0: more than one provider, or none in particular.
void announce_content_change(const std::string& db_path, ContentChange change, int64_t provider_id);

// While one lives on a thread, that thread's announcements are gathered and
// go out once each when the outermost batch ends: a write made of many
// smaller ones is one change.
class ContentChangeBatch {
 public:
  ContentChangeBatch();
  ~ContentChangeBatch();
  ContentChangeBatch(const ContentChangeBatch&) = delete;
  ContentChangeBatch& operator=(const ContentChangeBatch&) = delete;
};

}  // namespace catalog::content
