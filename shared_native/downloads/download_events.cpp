// The manager's events: "download_progress" while a transfer runs and
// "download_status" at every status change, to the broadcaster (the local
// server's push clients) first and then to the C callback.
#include "downloads/download_manager.h"

namespace catalog::downloads {

void DownloadManager::emit_progress(const DownloadItem& item) {
  deliver_event("{\"type\":\"download_progress\",\"id\":\"" + json_escape(item.id) +
                "\",\"bytes_downloaded\":" + std::to_string(item.bytes_downloaded) +
                ",\"bytes_total\":" + std::to_string(item.bytes_total) + ",\"speed_bps\":" +
                format_speed(item.speed_bps) + "}");
}

void DownloadManager::emit_status(const DownloadItem& item) {
  deliver_event("{\"type\":\"download_status\",\"id\":\"" + json_escape(item.id) + "\",\"status\":\"" +
                status_name(item.status) + "\",\"error\":\"" + json_escape(item.error) + "\"}");
  // The whole row, so progress counters read after a restart match the status.
  if (store_) store_->upsert(item);
}

void DownloadManager::deliver_event(const std::string& text) {
  std::lock_guard lock(callback_mutex_);
  if (event_broadcaster_) event_broadcaster_(text);
  if (event_callback_) event_callback_(text.c_str(), event_user_data_);
}

void DownloadManager::set_event_broadcaster(EventBroadcaster broadcaster) {
  EventBroadcaster previous;
  std::lock_guard lock(callback_mutex_);
  previous = std::move(event_broadcaster_);
  event_broadcaster_ = std::move(broadcaster);
}

void DownloadManager::set_event_callback(DownloadEventCallback callback, void* user_data) {
  std::lock_guard lock(callback_mutex_);
  event_callback_ = callback;
  event_user_data_ = callback ? user_data : nullptr;
}

}  // namespace catalog::downloads
