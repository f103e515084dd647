#include "zenthra/off_gui.h"

#include <QThreadPool>

namespace zenthra::detail {

namespace {

// How long the end of the process waits for calls still running.
constexpr int kEndOfProcessWaitMs = 3000;

// Its own pool: these calls can block for minutes and must not starve the
// pool that decodes images. The pool itself is never deleted (a late call may
// still hold it), but the end of the process first waits a bounded time for
// its calls: a call still inside curl or OpenSSL when their libraries are
// torn down crashes the process on its way out.
class BlockingPool {
 public:
  BlockingPool() : pool_(new QThreadPool()) {
    pool_->setMaxThreadCount(8);
    pool_->setExpiryTimeout(30000);
  }
  ~BlockingPool() { pool_->waitForDone(kEndOfProcessWaitMs); }
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  QThreadPool& pool() { return *pool_; }

 private:
  QThreadPool* pool_;
};

QThreadPool& blockingPool() {
  static BlockingPool pool;
  return pool.pool();
}

}  // namespace

void startBlocking(std::function<void()> task) { blockingPool().start(std::move(task)); }

}  // namespace zenthra::detail
