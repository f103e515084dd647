/*
 * Keeps one running manager per folder string and hands its events to the current subscribers.
 * acquire finds or builds the manager through a registry of weak pointers, so only the callers
 * keep it alive. The last release runs the destructor, which stops the events and then clears the
 * registry entry.
 */
#include "zenthra/shared_download_manager.h"

#include <algorithm>
#include <map>

namespace zenthra {
namespace {
std::map<QString, std::weak_ptr<SharedDownloadManager>>& registry() {
  static std::map<QString, std::weak_ptr<SharedDownloadManager>> managers;
  return managers;
}
}  // namespace

std::shared_ptr<SharedDownloadManager> SharedDownloadManager::acquire(const QString& downloadsDir,
                                                                      int32_t maxConcurrent) {
  auto& slot = registry()[downloadsDir];
  // maxConcurrent is not applied again: acquire(dir, 2) followed by acquire(dir, 4) leaves the
  // limit as it was.
  if (auto existing = slot.lock()) return existing;
  auto shared = std::make_shared<SharedDownloadManager>(downloadsDir);
  shared->manager_.setMaxConcurrent(maxConcurrent);
  SharedDownloadManager* self = shared.get();  // the manager's relay dies with it
  shared->manager_.setCallback([self](const QJsonObject& event) { self->fanOut(event); });
  shared->manager_.start();
  // Filled only after start, so a step that throws leaves no half-started manager behind and the
  // next acquire tries again.
  slot = shared;
  return shared;
}

SharedDownloadManager::SharedDownloadManager(const QString& downloadsDir)
    : downloadsDir_(downloadsDir), manager_(downloadsDir) {}

SharedDownloadManager::~SharedDownloadManager() {
  manager_.dispose();
  auto& managers = registry();
  auto it = managers.find(downloadsDir_);
  // Erases only a dead entry; a slot that already holds a live manager is left alone.
  if (it != managers.end() && it->second.expired()) managers.erase(it);
}

int SharedDownloadManager::subscribe(const QObject* guard, Listener listener) {
  const int id = nextId_++;
  // The flag records whether a guard was given, as a QPointer reads null both for no guard and for
  // a destroyed one.
  subscribers_.push_back({id, guard != nullptr, guard, std::move(listener)});
  return id;
}

void SharedDownloadManager::unsubscribe(int id) {
  std::erase_if(subscribers_, [id](const Subscriber& s) { return s.id == id; });
}

void SharedDownloadManager::fanOut(const QJsonObject& event) {
  std::erase_if(subscribers_, [](const Subscriber& s) { return s.guarded && s.guard.isNull(); });
  // Ids are taken up front because listeners may change the vector; a subscriber added during
  // delivery waits for the next event.
  std::vector<int> ids;
  for (const auto& s : subscribers_) ids.push_back(s.id);
  for (int id : ids) {
    // Looked up again: an earlier listener may have unsubscribed this one.
    auto it = std::find_if(subscribers_.begin(), subscribers_.end(), [id](const Subscriber& s) { return s.id == id; });
    if (it == subscribers_.end() || (it->guarded && it->guard.isNull())) continue;
    // A copy, since unsubscribing from inside the call would destroy the stored function while it
    // runs.
    Listener listener = it->listener;
    listener(event);
  }
}

}  // namespace zenthra
