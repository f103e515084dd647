/*
 * Passes word of a database write to the listeners registered for the same file. An announcement
 * ends at once when nobody listens; otherwise it is delivered directly or, inside a batch, held in
 * a list of the calling thread until the outermost batch ends. The listener list is shared by the
 * whole process under one mutex, while batch depth and held announcements belong to each thread
 * and need no lock.
 */
#include "content/content_changes.h"

#include <filesystem>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

namespace catalog::content {

namespace {

struct Entry {
  uint64_t ticket;
  std::string path;
  ContentChangeListener listener;
};

struct Hub {
  std::mutex mutex;
  uint64_t next_ticket = 1;
  std::vector<Entry> entries;
};

Hub& hub() {
  static Hub* instance = new Hub;  // never destroyed: writers may run during exit
  return *instance;
}

// Lets two spellings of one file compare equal. The weak form also accepts a path that does not
// exist yet, and on an error the text is used as given.
std::string canonical(const std::string& path) {
  std::error_code error;
  const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
  return error ? path : resolved.string();
}

struct Pending {
  std::string path;
  ContentChange change;
  int64_t provider_id;
  bool operator==(const Pending&) const = default;
};

thread_local int batch_depth = 0;
thread_local std::vector<Pending> batch_pending;

// Listeners are copied under the lock and called after it is released, so one may add or remove
// listeners without a deadlock. A listener already copied can still be called after its removal.
void deliver(const std::string& db_path, ContentChange change, int64_t provider_id) {
  Hub& h = hub();
  const std::string path = canonical(db_path);
  std::vector<ContentChangeListener> targets;
  {
    std::lock_guard<std::mutex> guard(h.mutex);
    for (const Entry& entry : h.entries)
      if (entry.path == path) targets.push_back(entry.listener);
  }
  for (const auto& listener : targets) {
    try {
      listener(change, provider_id);
    } catch (...) {
      // A listener's failure is its own; the write has happened.
    }
  }
}

}  // namespace

std::string_view content_change_text(ContentChange change) {
  switch (change) {
    case ContentChange::providers:
      return "providers";
    case ContentChange::filters:
      return "filters";
    case ContentChange::favorites:
      return "favorites";
  }
  return "";
}

uint64_t add_content_change_listener(const std::string& db_path, ContentChangeListener listener) {
  // Tickets start at 1, so 0 stands for "not registered", and removing it matches nothing.
  if (!listener || db_path.empty()) return 0;
  Hub& h = hub();
  std::string path = canonical(db_path);
  std::lock_guard<std::mutex> guard(h.mutex);
  const uint64_t ticket = h.next_ticket++;
  h.entries.push_back({ticket, std::move(path), std::move(listener)});
  return ticket;
}

void remove_content_change_listener(uint64_t ticket) {
  Hub& h = hub();
  std::lock_guard<std::mutex> guard(h.mutex);
  std::erase_if(h.entries, [ticket](const Entry& entry) { return entry.ticket == ticket; });
}

void announce_content_change(const std::string& db_path, ContentChange change, int64_t provider_id) {
  if (db_path.empty()) return;
  {
    Hub& h = hub();
    std::lock_guard<std::mutex> guard(h.mutex);
    if (h.entries.empty()) return;
  }
  if (batch_depth > 0) {
    Pending pending{db_path, change, provider_id};
    for (Pending& held : batch_pending) {
      if (held.path == db_path && held.change == change) {
        // Announcements for providers 3 and then 5 merge into one with 0. Once 0, it stays 0.
        if (held.provider_id != provider_id) held.provider_id = 0;
        return;
      }
    }
    batch_pending.push_back(std::move(pending));
    return;
  }
  deliver(db_path, change, provider_id);
}

ContentChangeBatch::ContentChangeBatch() { ++batch_depth; }

ContentChangeBatch::~ContentChangeBatch() {
  if (--batch_depth > 0) return;
  // The list is emptied before delivery, so an announcement made by a listener does not disturb
  // the loop.
  std::vector<Pending> pending = std::move(batch_pending);
  batch_pending.clear();
  for (const Pending& held : pending) deliver(held.path, held.change, held.provider_id);
}

}  // namespace catalog::content
