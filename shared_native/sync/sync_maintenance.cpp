// The maintenance thread: one unforced refresh_all per interval. An error out
// of a pass ends that pass only; the loop goes on at the next interval.
#include <chrono>
#include <exception>

#include "frame/logger.h"
#include "sync/sync_engine.h"

namespace catalog::sync {

namespace {

// Sleeps until the steady clock has passed `start` plus one second.
void sleep_one_second() {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (std::chrono::steady_clock::now() < until) std::this_thread::sleep_until(until);
}

// Nothing may end the thread early: an error is logged and the loop goes on.
template <typename Body>
void guarded(const char* what, Body&& body) {
  try {
    body();
  } catch (const std::exception& e) {
    log::error(what + std::string(e.what()), kComponent);
  } catch (...) {
    log::error(what + std::string("unknown error"), kComponent);
  }
}

}  // namespace

void SyncEngine::stop_maintenance() {
  maintenance_stop = true;
  if (maintenance_thread.joinable()) maintenance_thread.join();
}

void SyncEngine::start_maintenance(ProgressCallback callback) {
  stop_maintenance();
  maintenance_stop = false;
  maintenance_thread = std::thread([this, callback = std::move(callback)]() mutable {
    maintenance_loop(std::move(callback));
  });
}

void SyncEngine::restart_maintenance(ProgressCallback callback) { start_maintenance(std::move(callback)); }

void SyncEngine::maintenance_loop(ProgressCallback callback) {
  log::info("Maintenance loop started", kComponent);
  std::this_thread::sleep_for(std::chrono::seconds(5));
  while (!maintenance_stop) {
    guarded("Maintenance refresh failed: ", [&] { refresh_all(callback, false); });
    int64_t interval = 900;
    guarded("Maintenance interval unreadable: ", [&] { interval = setting_int("sync.maintenance_interval_sec", 900); });
    for (int64_t i = 0; i < interval && !maintenance_stop; ++i) sleep_one_second();
  }
  log::info("Maintenance loop stopped", kComponent);
}

}  // namespace catalog::sync
