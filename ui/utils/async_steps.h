#pragma once
// Small helpers for the start-up's asynchronous steps on the GUI loop.
//
// `runInOrder` starts each step after the one before completed and fails
// with the first failure; a step that throws fails the same way, with the
// exception's text. `delay` completes after `span` on `clock`. `guarded`
// runs a function and turns what it throws into a failed future.
// GUI-thread only; the clock must outlive the pending futures.
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "clock/clock.h"
#include "future/future.h"

namespace app {

using Done = toolkit::Done;
using Step = std::function<toolkit::Future<Done>()>;

toolkit::Future<Done> runInOrder(std::vector<Step> steps);
toolkit::Future<Done> delay(toolkit::Clock& clock, toolkit::Millis span);
toolkit::Future<Done> guarded(const Step& step);
// A completed future.
inline toolkit::Future<Done> done() { return toolkit::Future<Done>::ready({}); }

// The text of the exception in flight (call inside a catch block).
std::string currentExceptionText();

}  // namespace app
