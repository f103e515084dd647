#pragma once
// Runs asynchronous steps one after the other on the GUI loop: each step
// starts when the previous one has completed, and the first failure fails
// the whole run (later steps do not start). With a guard, the run stops
// (and its future fails as abandoned) once the guard is destroyed, so steps
// may use the guard's object. GUI thread only.

#include <functional>
#include <memory>
#include <vector>

#include <QObject>
#include <QPointer>

#include "future/future.h"

namespace app {

using AsyncStep = std::function<toolkit::Future<toolkit::Done>()>;

toolkit::Future<toolkit::Done> runSequentially(std::vector<AsyncStep> steps, const QObject* guard = nullptr);

}  // namespace app
