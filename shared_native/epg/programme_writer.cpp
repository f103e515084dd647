/*
 * Moves batches from the importing thread to a writing thread through a queue guarded by one mutex
 * and one condition variable, which serves both "there is work" and "there is room". hand_over()
 * fills the queue, run() empties it in order, and finish() or the destructor closes it and joins
 * the thread.
 */
#include "epg/programme_writer.h"

#include <chrono>

#include "epg/epg_store.h"
#include "epg/guide_index_upkeep.h"

namespace catalog::epg {

namespace {
constexpr size_t kWaitingBatches = 2;
}  // namespace

// thread_ is the last member declared, so run() starts with the queue, flags and counters already
// initialised.
ProgrammeWriter::ProgrammeWriter(EpgStore& store, GuideIndexUpkeep& indexes)
    : store_(store), indexes_(indexes), thread_([this] { run(); }) {}

ProgrammeWriter::~ProgrammeWriter() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    abandoned_ = true;
  }
  stop();
}

void ProgrammeWriter::stop() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void ProgrammeWriter::hand_over(Batch&& batch) {
  std::unique_lock<std::mutex> lock(mutex_);
  // A failed writer takes no more batches, so without failure_ in this condition a full queue
  // would block the reader forever.
  changed_.wait(lock, [&] { return waiting_.size() < kWaitingBatches || failure_; });
  if (failure_) std::rethrow_exception(failure_);
  waiting_.push_back(std::move(batch));
  lock.unlock();
  changed_.notify_all();
}

int64_t ProgrammeWriter::finish() {
  stop();
  // Read without the lock: the join in stop() has already ended the only other user.
  if (failure_) std::rethrow_exception(failure_);
  return busy_ns_;
}

void ProgrammeWriter::run() {
  while (true) {
    Batch batch;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] { return !waiting_.empty() || closing_; });
      if (abandoned_ || waiting_.empty()) return;
      batch = std::move(waiting_.front());
      waiting_.pop_front();
    }
    changed_.notify_all();
    try {
      const auto began = std::chrono::steady_clock::now();
      store_.write_programmes(batch);
      written_ += static_cast<int64_t>(batch.size());
      {
        std::lock_guard<std::recursive_mutex> guard(store_.mutex);
        indexes_.after_writes(written_);
      }
      busy_ns_ += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - began).count();
    } catch (...) {
      std::lock_guard<std::mutex> guard(mutex_);
      failure_ = std::current_exception();
      waiting_.clear();
      changed_.notify_all();
      return;
    }
  }
}

}  // namespace catalog::epg
