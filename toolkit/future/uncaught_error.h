#pragma once
// Where an exception goes that escapes a future's continuation or any other
// task posted to the GUI loop (`detail::postToGui`). Unwinding through Qt's
// event loop would end the process and every window with it, so each task
// runs under a catch that hands what it threw to the uncaught error handler;
// the loop then goes on with the next task.
//
// The program installs its handler once at start-up; without one the error
// is written to the toolkit's log. The handler runs on the GUI thread; whatever it
// throws itself is dropped.
#include <exception>
#include <functional>

namespace toolkit {

using UncaughtErrorHandler = std::function<void(std::exception_ptr error)>;
// Null restores the default.
void setUncaughtErrorHandler(UncaughtErrorHandler handler);

namespace detail {
void reportUncaught(std::exception_ptr error);
}  // namespace detail

}  // namespace toolkit
