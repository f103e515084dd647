#pragma once
// The command queue of one worker thread: the GUI side posts, the worker
// thread takes in posting order. The first command a worker serves requests
// by is the reply route; requests that come before it are dropped.
//
// Thread-safe; shared by the GUI side and the thread (std::shared_ptr).
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <variant>

#include "worker/native_worker_message.h"

namespace app::worker {

// Called on the worker thread with each reply; it must only copy and post.
using ReplyRoute = std::function<void(NativeWorkerResponse)>;
using Command = std::variant<ReplyRoute, NativeWorkerRequest>;

struct WorkerLink {
  // False once closed: the command is dropped.
  bool post(Command command);
  // Blocks until a command is queued; nullopt once closed (commands still
  // queued then are dropped, so a closed worker stops after its current one).
  std::optional<Command> take();
  void close();

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Command> queue_;
  bool closed_ = false;
};

}  // namespace app::worker
