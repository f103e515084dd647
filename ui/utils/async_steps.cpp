/*
 * Brings throwing steps, invalid futures and timers into one form, a future that a sequence can
 * chain.
 */
#include "utils/async_steps.h"

#include <stdexcept>

namespace app {

std::string currentExceptionText() {
  try {
    // Rethrows to recover the type; with no exception in flight this would terminate the program.
    throw;
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "unknown error";
  }
}

toolkit::Future<Done> guarded(const Step& step) {
  try {
    toolkit::Future<Done> result = step();
    // A step may return an invalid future, which counts as completed.
    if (!result.isValid()) return done();
    return result;
  } catch (...) {
    return toolkit::Future<Done>::failed({toolkit::FutureError::Kind::Failed, currentExceptionText()});
  }
}


toolkit::Future<Done> delay(toolkit::Clock& clock, toolkit::Millis span) {
  toolkit::Promise<Done> promise;
  clock.singleShot(span, nullptr, [promise] { promise.complete({}); });
  return promise.future();
}

}  // namespace app
