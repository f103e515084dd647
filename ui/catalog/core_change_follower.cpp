/*
 * Turns the core's "catalogue changed" events into delayed reloads, with one timer for each of the
 * three kinds. `handleEvent` picks the kind and `schedule` starts its timer, so a burst in one
 * kind neither delays nor swallows another kind's reload.
 */
#include "catalog/core_change_follower.h"

#include <QJsonObject>

#include "frame/push_channel.h"
#include "utils/logger.h"

namespace app::catalog {

CoreChangeFollower::CoreChangeFollower(toolkit::Clock& clock, Hooks hooks) : clock_(clock), hooks_(std::move(hooks)) {}

void CoreChangeFollower::handleEvent(const QJsonValue& event) {
  const QJsonObject object = event.toObject();
  if (object.value(QStringLiteral("type")).toString() != QLatin1String(push_channel::event::kCatalogChanged)) return;
  const QJsonObject data = object.value(QStringLiteral("data")).toObject();
  const QString what = data.value(QStringLiteral("what")).toString();
  logI(QStringLiteral("[CoreChangeFollower] The core changed its %1 (provider %2)")
           .arg(what, data.value(QStringLiteral("provider_id")).toString()));
  if (what == QLatin1String("providers")) {
    schedule(providers_, hooks_.reloadProviders);
  } else if (what == QLatin1String("filters")) {
    schedule(filters_, hooks_.reloadFilters);
  } else if (what == QLatin1String("favorites")) {
    schedule(favorites_, hooks_.reloadFavorites);
  }
}

void CoreChangeFollower::schedule(toolkit::Timer& timer, const std::function<void()>& reload) {
  // A running timer is not restarted, so steady changes cannot put the read off: words at 0, 100
  // and 140 ms are read once at 150 ms.
  if (!reload || timer.isActive()) return;
  timer = clock_.start(kSettle, [reload] { reload(); });
}

}  // namespace app::catalog
