#include "zenthra/off_gui.h"

#include <QThreadPool>

namespace zenthra::detail {

namespace {
// Its own pool: these calls can block for minutes and must not starve the
// pool that decodes images.
QThreadPool& blockingPool() {
  static QThreadPool* pool = [] {
    auto* p = new QThreadPool();
    p->setMaxThreadCount(8);
    p->setExpiryTimeout(30000);
    return p;
  }();
  return *pool;
}
}  // namespace

void startBlocking(std::function<void()> task) { blockingPool().start(std::move(task)); }

}  // namespace zenthra::detail
