#pragma once
// Runs asynchronous steps one after the other on the GUI loop: each step
// starts when the previous one has completed, and the first failure fails
// the whole run (later steps do not start). GUI thread only.

#include <functional>
#include <memory>
#include <vector>

#include "future/future.h"

namespace app {

using AsyncStep = std::function<toolkit::Future<toolkit::Done>()>;

toolkit::Future<toolkit::Done> runSequentially(std::vector<AsyncStep> steps);

}  // namespace app
