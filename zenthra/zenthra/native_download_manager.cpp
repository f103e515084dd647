/*
 * Turns operations into calls through the core's function table, passing texts as temporary UTF-8
 * or JSON and reading answers back as Qt JSON. Operations take the handle from live() first, so a
 * disposed manager raises before anything is converted or sent. The constructor obtains the
 * handle, setCallback can swap the event relay while the manager exists, and dispose ends both.
 */
#include "zenthra/native_download_manager.h"

#include "zenthra/download_event_relay.h"
#include "zenthra/native_text.h"
#include "zenthra/vod_proxy.h"
#include "zenthra/zenthra.h"
#include "zenthra/zenthra_exception.h"

namespace zenthra {
namespace {
const VykApi& api() { return Zenthra::bindings().table(); }
}  // namespace

NativeDownloadManager::NativeDownloadManager(const QString& downloadsDir) {
  Zenthra::ensureInitialized();
  // For "/media/dl" the metadata path is "/media/dl/downloads.db".
  NativeText config(QJsonObject{{"downloads_dir", downloadsDir},
                                {"metadata_path", downloadsDir + QStringLiteral("/downloads.db")}});
  handle_ = api().download_manager_create(config.get());
  // A throw here skips the destructor, so dispose never runs on a null handle.
  if (!handle_) throw ZenthraException(QStringLiteral("Failed to create NativeDownloadManager"));
}

NativeDownloadManager::~NativeDownloadManager() { dispose(); }

void* NativeDownloadManager::live() const {
  if (disposed_) throw StateError(QStringLiteral("NativeDownloadManager has been disposed"));
  return handle_;
}

void NativeDownloadManager::start() { api().download_manager_start(live()); }

QJsonObject NativeDownloadManager::enqueue(const QJsonObject& item) {
  void* h = live();
  NativeText json(item);
  char* stored = api().download_manager_enqueue(h, json.get());
  if (!stored) throw ZenthraException(QStringLiteral("Failed to enqueue download: ") + Zenthra::lastError());
  return decodeObject(*takeHeapText(stored));
}

void NativeDownloadManager::pause(const QString& id) {
  void* h = live();
  NativeText itemId(id);
  api().download_manager_pause(h, itemId.get());
}

void NativeDownloadManager::resume(const QString& id) {
  void* h = live();
  NativeText itemId(id);
  api().download_manager_resume(h, itemId.get());
}

void NativeDownloadManager::remove(const QString& id) {
  void* h = live();
  NativeText itemId(id);
  api().download_manager_remove(h, itemId.get());
}

// A null answer becomes an empty array, so callers see no difference between the two.
QJsonArray NativeDownloadManager::getAllItems() { return takeArrayOrEmpty(api().download_manager_get_all_items(live())); }

void NativeDownloadManager::setMaxConcurrent(int32_t count) { api().download_manager_set_max_concurrent(live(), count); }

void NativeDownloadManager::setEventBroadcaster(const VodProxy& proxy) {
  api().download_manager_set_event_broadcaster(live(), proxy.handle());
}

void NativeDownloadManager::setCallback(std::function<void(const QJsonObject&)> callback) {
  void* h = live();
  // The core lets go of the old relay before it is closed, and the new one is registered only once
  // it exists. Closing first would leave the core pointing at a closed relay for a moment.
  api().download_manager_set_callback(h, nullptr, nullptr);
  if (listener_) listener_->close();
  listener_ = std::make_unique<DownloadEventRelay>(std::move(callback));
  api().download_manager_set_callback(h, DownloadEventRelay::callback(), listener_->userData());
}

void NativeDownloadManager::dispose() {
  if (disposed_) return;
  // Set first so that a second call, such as the destructor's after an explicit dispose, returns
  // at once. From here live() raises, which is why the lines below use handle_ directly.
  disposed_ = true;
  api().download_manager_set_callback(handle_, nullptr, nullptr);
  api().download_manager_destroy(handle_);
  handle_ = nullptr;
  if (listener_) listener_->close();
  listener_.reset();
}

}  // namespace zenthra
