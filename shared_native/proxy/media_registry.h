#pragma once
// The proxy core's registry of prepared media of one kind (plain files, HLS
// streams): media id to a shared context.
//
// The lock is held only to look up, insert or remove; callers use the copied
// reference afterwards without it, so a context released meanwhile finishes
// the request it serves. Lock order: this lock before the range cache's.
// Context must offer stop().

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "server/intake_turn.h"

namespace vp {

template <typename Context>
class MediaRegistry {
 public:
  using Pointer = std::shared_ptr<Context>;

  // On a request's way to its first bytes: a held lock hands the server's
  // intake on (server/intake_turn.h).
  Pointer find(const std::string& media_id) const {
    auto lock = lock_handing_on(mutex_);
    auto it = contexts_.find(media_id);
    return it == contexts_.end() ? nullptr : it->second;
  }

  // The registered context, or the one `make` builds and registers when
  // there is none; `update` is applied to an existing one under the lock, so
  // two preparations of one id share a single context.
  Pointer find_or_add(const std::string& media_id, const std::function<Pointer()>& make,
                      const std::function<void(Context&)>& update = {}) {
    std::lock_guard lock(mutex_);
    auto it = contexts_.find(media_id);
    if (it != contexts_.end()) {
      if (update) update(*it->second);
      return it->second;
    }
    Pointer created = make();
    contexts_[media_id] = created;
    return created;
  }

  // Stops and removes the context; `while_locked` runs before the lock is
  // released (the core lets the cache forget the media there).
  void release(const std::string& media_id, const std::function<void()>& while_locked = {}) {
    std::lock_guard lock(mutex_);
    auto it = contexts_.find(media_id);
    if (it != contexts_.end()) {
      it->second->stop();
      contexts_.erase(it);
    }
    if (while_locked) while_locked();
  }

  // Stops every context and empties the registry.
  void stop_all() {
    std::unordered_map<std::string, Pointer> taken;
    {
      std::lock_guard lock(mutex_);
      taken.swap(contexts_);
    }
    for (auto& [id, context] : taken) context->stop();
  }

  size_t size() const {
    std::lock_guard lock(mutex_);
    return contexts_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Pointer> contexts_;
};

}  // namespace vp
