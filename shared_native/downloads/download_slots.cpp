// Table slots 239-254: the download manager behind an opaque handle.
#include <curl/curl.h>

#include <functional>
#include <memory>
#include <stdexcept>

#include "downloads/download_manager.h"
#include "downloads/proxy_event_broadcaster.h"
#include "frame/last_error.h"
#include "frame/table_guard.h"
#include "frame/vyk_functions.h"

using catalog::downloads::DownloadManager;
using catalog::downloads::DownloadManagerConfig;

namespace {

// What the opaque void* points to. owns decides whether destroying the handle also deletes the
// manager, and download_manager_create sets it to true.
struct DownloadHandle {
  DownloadManager* manager = nullptr;
  bool owns = false;
};

// The cast checks nothing, so a non-null handle must come from download_manager_create and must
// not have been destroyed yet.
DownloadManager* manager_of(void* handle) { return handle ? static_cast<DownloadHandle*>(handle)->manager : nullptr; }

// A null handle skips the body and tells the caller nothing, unlike reporting_text, which throws.
template <typename Body>
void with_manager(void* handle, Body&& body) {
  vyk::api::quiet_void([&] {
    if (DownloadManager* manager = manager_of(handle)) body(*manager);
  });
}

// A null id is dropped before the handle is looked at. The id is copied into a std::string that
// lives only while body runs.
template <typename Body>
void with_manager_and_id(void* handle, const char* id, Body&& body) {
  if (id) with_manager(handle, [&](DownloadManager& manager) { body(manager, std::string(id)); });
}

char* reporting_text(void* handle, const std::function<std::string(DownloadManager&)>& body) {
  return vyk::api::reporting<char*>(nullptr, [&]() -> char* {
    DownloadManager* manager = manager_of(handle);
    if (!manager) throw std::invalid_argument("Download manager handle is null");
    // The string body returns is a temporary that ends with this lambda, so the caller has to get
    // a copy.
    return vyk::api::copy_to_c_string(body(*manager));
  });
}

}  // namespace

extern "C" void* download_manager_create(const char* config_json) {
  return vyk::api::reporting<void*>(nullptr, [&]() -> void* {
    // A null config counts as the empty JSON object.
    auto config = DownloadManagerConfig::from_json(config_json ? config_json : "{}");
    auto manager = std::make_unique<DownloadManager>(std::move(config));
    // Runs after the manager is built, so a constructor that throws leaves no init without its
    // matching cleanup in download_manager_destroy.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    return new DownloadHandle{manager.release(), true};
  });
}

extern "C" void download_manager_destroy(void* handle) {
  vyk::api::quiet_void([&] {
    if (!handle) return;
    auto* h = static_cast<DownloadHandle*>(handle);
    if (h->owns) {
      // The manager goes first, because curl_global_cleanup must not run while libcurl is still in
      // use.
      delete h->manager;
      curl_global_cleanup();
    }
    delete h;
  });
}

extern "C" void download_manager_start(void* handle) {
  with_manager(handle, [](DownloadManager& m) { m.start(); });
}

extern "C" void download_manager_stop(void* handle) {
  with_manager(handle, [](DownloadManager& m) { m.stop(); });
}

extern "C" char* download_manager_enqueue(void* handle, const char* item_json) {
  return reporting_text(handle, [&](DownloadManager& m) {
    // Checked after the handle, so when both are null the error is the one about the handle.
    if (!item_json) throw std::invalid_argument("Download item is null");
    return m.enqueue(item_json);
  });
}

extern "C" void download_manager_pause(void* handle, const char* id) {
  with_manager_and_id(handle, id, [](DownloadManager& m, const std::string& i) { m.pause(i); });
}

extern "C" void download_manager_resume(void* handle, const char* id) {
  with_manager_and_id(handle, id, [](DownloadManager& m, const std::string& i) { m.resume(i); });
}

extern "C" void download_manager_cancel(void* handle, const char* id) {
  with_manager_and_id(handle, id, [](DownloadManager& m, const std::string& i) { m.cancel(i); });
}

extern "C" void download_manager_remove(void* handle, const char* id) {
  with_manager_and_id(handle, id, [](DownloadManager& m, const std::string& i) { m.remove(i); });
}

extern "C" char* download_manager_get_all_items(void* handle) {
  return reporting_text(handle, [](DownloadManager& m) { return m.all_items_json(); });
}

extern "C" char* download_manager_get_item(void* handle, const char* id) {
  return vyk::api::quiet<char*>(nullptr, [&]() -> char* {
    DownloadManager* manager = manager_of(handle);
    // A null handle or id gives nullptr without an exception, where download_manager_get_all_items
    // throws for a null handle.
    if (!manager || !id) return nullptr;
    return vyk::api::copy_to_c_string(manager->item_json(id));
  });
}

extern "C" void download_manager_set_max_concurrent(void* handle, int32_t limit) {
  with_manager(handle, [&](DownloadManager& m) { m.set_max_concurrent(limit); });
}

extern "C" int32_t download_manager_get_max_concurrent(void* handle) {
  // A null handle also answers 1, so the caller cannot tell it from a real limit of 1.
  return vyk::api::quiet<int32_t>(1, [&] {
    DownloadManager* manager = manager_of(handle);
    return manager ? manager->max_concurrent() : 1;
  });
}

extern "C" int64_t download_manager_get_completed_bytes(void* handle) {
  return vyk::api::quiet<int64_t>(0, [&] {
    DownloadManager* manager = manager_of(handle);
    return manager ? manager->completed_bytes() : int64_t(0);
  });
}

extern "C" void download_manager_set_event_broadcaster(void* handle, void* proxy) {
  // A null proxy does not clear the broadcaster; the one set earlier stays.
  if (!proxy) return;
  with_manager(handle, [&](DownloadManager& m) {
    m.set_event_broadcaster(catalog::downloads::broadcaster_for_proxy(proxy));
  });
}

extern "C" void download_manager_set_callback(void* handle, vyk_download_event_cb callback, void* user_data) {
  // A null callback is passed on to the manager, unlike a null proxy above. user_data comes back
  // as the callback's second argument, so what it points to must live as long as events can
  // arrive.
  with_manager(handle, [&](DownloadManager& m) { m.set_event_callback(callback, user_data); });
}
