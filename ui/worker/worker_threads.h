#pragma once
// The process's worker threads. A thread is never joined by the GUI thread
// while it may still be serving (that could block every window): it ends on
// its own once its link is closed, and is joined here later, either when the
// next thread starts or when the application object goes (its post routine),
// after every link still open has been closed: a thread's last step posts to
// the GUI loop, which must still exist then.
#include <functional>
#include <memory>

#include "worker/worker_link.h"

namespace app::worker {

// Runs `body` on a new thread tied to `link`. Raises std::system_error when
// no thread can be made.
void startWorkerThread(std::shared_ptr<WorkerLink> link, std::function<void()> body);

}  // namespace app::worker
