#include "notify/change_notifier.h"

namespace toolkit {

QMetaObject::Connection ChangeNotifier::addListener(const QObject* guard, std::function<void()> listener) const {
  // A context object of the guard makes Qt drop the connection with it.
  return connect(this, &ChangeNotifier::changed, guard ? guard : this, std::move(listener), Qt::DirectConnection);
}

}  // namespace toolkit
