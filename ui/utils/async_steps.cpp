#include "utils/async_steps.h"

#include <stdexcept>

namespace app {
namespace {

struct Runner : std::enable_shared_from_this<Runner> {
  std::vector<Step> steps;
  size_t next = 0;
  toolkit::Promise<Done> promise;

  void advance() {
    if (next == steps.size()) {
      promise.complete({});
      return;
    }
    auto self = shared_from_this();
    guarded(steps[next++]).then(
        nullptr, [self](const Done&) { self->advance(); },
        [self](const toolkit::FutureError& error) { self->promise.fail(error); });
  }
};

}  // namespace

std::string currentExceptionText() {
  try {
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
    if (!result.isValid()) return done();
    return result;
  } catch (...) {
    return toolkit::Future<Done>::failed({toolkit::FutureError::Kind::Failed, currentExceptionText()});
  }
}

toolkit::Future<Done> runInOrder(std::vector<Step> steps) {
  auto runner = std::make_shared<Runner>();
  runner->steps = std::move(steps);
  auto future = runner->promise.future();
  runner->advance();
  return future;
}

toolkit::Future<Done> delay(toolkit::Clock& clock, toolkit::Millis span) {
  toolkit::Promise<Done> promise;
  clock.singleShot(span, nullptr, [promise] { promise.complete({}); });
  return promise.future();
}

}  // namespace app
