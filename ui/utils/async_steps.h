#pragma once
// Small helpers for the start-up's asynchronous steps on the GUI loop.
//
// Steps run one after another through `runSequentially`
// (utils/future_sequence.h). `delay` completes after `span` on `clock`. `guarded`
// runs a function and turns what it throws into a failed future.
// GUI-thread only; the clock must outlive the pending futures.
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "clock/clock.h"
#include "future/future.h"
#include "utils/future_sequence.h"

namespace app {

using Done = toolkit::Done;
using Step = AsyncStep;

toolkit::Future<Done> delay(toolkit::Clock& clock, toolkit::Millis span);
toolkit::Future<Done> guarded(const Step& step);
// A completed future.
inline toolkit::Future<Done> done() { return toolkit::Future<Done>::ready({}); }

// The text of the exception in flight (call inside a catch block).
std::string currentExceptionText();

}  // namespace app
