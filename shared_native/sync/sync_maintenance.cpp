// The maintenance thread: one unforced refresh_all per interval. An error out
// of a pass ends that pass only; the loop goes on at the next interval.
#include <algorithm>
#include <chrono>
#include <exception>

#include "frame/logger.h"
#include "sync/sync_engine.h"

namespace catalog::sync {

namespace {

thread_local bool on_maintenance_thread = false;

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

bool SyncEngine::stopping_maintenance_pass() const { return on_maintenance_thread && maintenance_stop; }

void SyncEngine::stop_maintenance_locked() {
  std::thread finished;
  {
    std::lock_guard<std::mutex> lock(maintenance_mutex_);
    maintenance_stop = true;
    // The pass checks the stop flag after it has set its own (begin_run),
    // so one of the two sides always sees the other.
    if (maintenance_pass_) cancel_requested = true;
    finished = std::move(maintenance_thread);
  }
  maintenance_wake_.notify_all();
  if (finished.joinable()) finished.join();
}

void SyncEngine::stop_maintenance() {
  std::lock_guard<std::mutex> control(maintenance_control_);
  stop_maintenance_locked();
}

void SyncEngine::stop_maintenance_of(uint64_t ticket) {
  std::lock_guard<std::mutex> control(maintenance_control_);
  if (ticket != maintenance_ticket_) return;
  stop_maintenance_locked();
}

uint64_t SyncEngine::start_maintenance(ProgressCallback callback) {
  std::lock_guard<std::mutex> control(maintenance_control_);
  stop_maintenance_locked();
  std::lock_guard<std::mutex> lock(maintenance_mutex_);
  maintenance_stop = false;
  maintenance_thread = std::thread([this, callback = std::move(callback)]() mutable {
    on_maintenance_thread = true;
    maintenance_loop(std::move(callback));
  });
  return ++maintenance_ticket_;
}

void SyncEngine::restart_maintenance(ProgressCallback callback) { start_maintenance(std::move(callback)); }

bool SyncEngine::maintenance_wait(std::chrono::seconds duration) {
  std::unique_lock<std::mutex> lock(maintenance_mutex_);
  return !maintenance_wake_.wait_for(lock, duration, [this] { return maintenance_stop.load(); });
}

void SyncEngine::maintenance_loop(ProgressCallback callback) {
  log::info("Maintenance loop started", kComponent);
  if (!maintenance_wait(std::chrono::seconds(5))) {
    log::info("Maintenance loop stopped", kComponent);
    return;
  }
  while (true) {
    maintenance_pass_ = true;
    if (maintenance_stop) break;
    guarded("Maintenance refresh failed: ", [&] { refresh_all(callback, false); });
    maintenance_pass_ = false;
    int64_t interval = 900;
    guarded("Maintenance interval unreadable: ", [&] { interval = setting_int("sync.maintenance_interval_sec", 900); });
    if (!maintenance_wait(std::chrono::seconds(std::max<int64_t>(interval, 0)))) break;
  }
  maintenance_pass_ = false;
  log::info("Maintenance loop stopped", kComponent);
}

}  // namespace catalog::sync
