/*
 * Chains steps through one shared `Run`, kept alive by the callbacks that hold it: `advance`
 * starts a step and is called again when that step completes.
 */
#include "utils/future_sequence.h"

namespace app {

namespace {
struct Run {
  std::vector<AsyncStep> steps;
  std::size_t next = 0;
  toolkit::Promise<toolkit::Done> promise;
};

void advance(const std::shared_ptr<Run>& run) {
  if (run->next == run->steps.size()) {
    run->promise.complete({});
    return;
  }
  AsyncStep& step = run->steps[run->next++];
  toolkit::Future<toolkit::Done> started;
  // A step that throws a std::exception instead of returning a future fails the run too.
  try {
    started = step();
  } catch (const std::exception& error) {
    run->promise.fail(error.what());
    return;
  }
  started.then(
      nullptr, [run](const toolkit::Done&) { advance(run); },
      [run](const toolkit::FutureError& error) { run->promise.fail(error); });
}
}  // namespace

toolkit::Future<toolkit::Done> runSequentially(std::vector<AsyncStep> steps) {
  auto run = std::make_shared<Run>();
  run->steps = std::move(steps);
  advance(run);
  return run->promise.future();
}

}  // namespace app
