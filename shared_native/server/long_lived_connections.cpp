/*
 * Runs each long-lived connection on its own thread and counts places so that reserved and listed
 * ones stay within the capacity. A finished thread marks its entry done, and the next `reserve`
 * removes and joins it. To stop, call `shutdown_all` before `join_all`, which empties the list
 * that `shutdown_all` walks.
 */
#include "server/long_lived_connections.h"

#include <sys/socket.h>
#include <unistd.h>

namespace vp {

void LongLivedConnections::reap_locked(std::list<std::thread>& finished) {
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (it->done) {
      finished.push_back(std::move(it->thread));
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
}

LongLivedConnections::Slot LongLivedConnections::reserve() {
  std::list<std::thread> finished;
  bool taken = false;
  {
    std::lock_guard lock(mutex_);
    reap_locked(finished);
    if (entries_.size() + reserved_ < capacity_) {
      ++reserved_;
      taken = true;
    }
  }
  // Joined after the lock is released, so other callers need not wait for threads to exit.
  for (auto& t : finished) t.join();
  return taken ? Slot(this) : Slot();
}

void LongLivedConnections::give_back() {
  std::lock_guard lock(mutex_);
  --reserved_;
}

bool LongLivedConnections::launch(Slot slot, int fd, std::function<void()> body) {
  if (!slot) return false;
  // Held while the thread starts, so a body that returns at once cannot mark its entry done before
  // `entry.thread` is set.
  std::lock_guard lock(mutex_);
  // From here the place is the entry's, or given back with the entry.
  slot.owner_ = nullptr;
  --reserved_;
  Entry& entry = entries_.emplace_back();
  entry.fd = fd;
  // List elements keep their address when others are erased or spliced, so the thread may hold
  // this pointer.
  Entry* place = &entry;
  try {
    entry.thread = std::thread([this, place, body = std::move(body)] {
      try {
        body();
      } catch (...) {
      }
      std::lock_guard done_lock(mutex_);
      ::close(place->fd);
      place->fd = -1;
      place->done = true;
    });
  } catch (...) {
    entries_.pop_back();
    return false;
  }
  return true;
}

void LongLivedConnections::shutdown_all() {
  std::lock_guard lock(mutex_);
  for (const auto& entry : entries_) {
    if (entry.fd >= 0) ::shutdown(entry.fd, SHUT_RDWR);
  }
}

void LongLivedConnections::join_all() {
  std::list<Entry> all;
  {
    std::lock_guard lock(mutex_);
    // Taken out under the lock but joined without it, because each ending thread needs the mutex
    // to close its socket.
    all.splice(all.end(), entries_);
  }
  for (auto& entry : all) {
    if (entry.thread.joinable()) entry.thread.join();
  }
}

size_t LongLivedConnections::count() const {
  std::lock_guard lock(mutex_);
  size_t open = 0;
  for (const auto& entry : entries_) open += entry.done ? 0 : 1;
  return open;
}

}  // namespace vp
