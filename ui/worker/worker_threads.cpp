#include "worker/worker_threads.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include <QCoreApplication>

namespace app::worker {
namespace {

struct Running {
  std::thread thread;
  std::shared_ptr<WorkerLink> link;
  std::shared_ptr<std::atomic<bool>> done;
};

class WorkerThreads {
 public:
  ~WorkerThreads() { joinAll(); }

  // Closes every link and waits for its thread. Runs when the application
  // object starts to go (see start()), because a thread's last step posts to
  // the GUI loop and must find the application still there.
  void joinAll() {
    std::vector<Running> all;
    {
      std::lock_guard lock(mutex_);
      all.swap(running_);
    }
    for (auto& entry : all) entry.link->close();
    for (auto& entry : all) {
      if (entry.thread.joinable()) entry.thread.join();
    }
  }

  void start(std::shared_ptr<WorkerLink> link, std::function<void()> body) {
    std::call_once(postRoutineAdded_, [] { qAddPostRoutine(&joinAllWorkerThreads); });
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([body = std::move(body), done] {
      body();
      done->store(true);
    });
    std::vector<Running> finished;
    {
      std::lock_guard lock(mutex_);
      for (auto it = running_.begin(); it != running_.end();) {
        if (it->done->load()) {
          finished.push_back(std::move(*it));
          it = running_.erase(it);
        } else {
          ++it;
        }
      }
      running_.push_back(Running{std::move(thread), std::move(link), std::move(done)});
    }
    for (auto& entry : finished) entry.thread.join();  // already past their last step
  }

 private:
  static void joinAllWorkerThreads();

  std::once_flag postRoutineAdded_;
  std::mutex mutex_;
  std::vector<Running> running_;
};

WorkerThreads& threads() {
  static WorkerThreads registry;
  return registry;
}

void WorkerThreads::joinAllWorkerThreads() { threads().joinAll(); }

}  // namespace

void startWorkerThread(std::shared_ptr<WorkerLink> link, std::function<void()> body) {
  threads().start(std::move(link), std::move(body));
}

}  // namespace app::worker
