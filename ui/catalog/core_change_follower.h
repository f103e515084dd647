#pragma once
// Follows the core's word of changed content ("catalog_changed" on the
// progress socket: providers, filters or favourites written by the phone's
// console, the API, a sync or another window) and has the window read that
// part again. A burst of changes (an import, a filter saved whole) is one
// read: each kind is read `kSettle` after the first word of a burst, which
// covers the words that follow it meanwhile.
//
// Owned by the window's `CatalogWindow`; the clock must outlive it. GUI
// thread only.
#include <functional>

#include <QJsonValue>

#include "clock/clock.h"

namespace app::catalog {

class CoreChangeFollower {
 public:
  static constexpr toolkit::Millis kSettle{150};

  struct Hooks {
    std::function<void()> reloadProviders;
    std::function<void()> reloadFilters;
    std::function<void()> reloadFavorites;
  };

  CoreChangeFollower(toolkit::Clock& clock, Hooks hooks);

  // One event of the socket; any other kind of event is not this one's.
  void handleEvent(const QJsonValue& event);

 private:
  void schedule(toolkit::Timer& timer, const std::function<void()>& reload);

  toolkit::Clock& clock_;
  Hooks hooks_;
  toolkit::Timer providers_;
  toolkit::Timer filters_;
  toolkit::Timer favorites_;
};

}  // namespace app::catalog
