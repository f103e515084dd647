#include "utils/future_sequence.h"

namespace app {

namespace {
struct Run {
  std::vector<AsyncStep> steps;
  std::size_t next = 0;
  bool guarded = false;
  QPointer<const QObject> guard;
  toolkit::Promise<toolkit::Done> promise;
};

void advance(const std::shared_ptr<Run>& run) {
  if (run->guarded && run->guard.isNull()) return;  // abandoned with the run
  if (run->next == run->steps.size()) {
    run->promise.complete({});
    return;
  }
  AsyncStep& step = run->steps[run->next++];
  toolkit::Future<toolkit::Done> started;
  try {
    started = step();
  } catch (const std::exception& error) {
    run->promise.fail(error.what());
    return;
  }
  started.then(
      run->guard.data(), [run](const toolkit::Done&) { advance(run); },
      [run](const toolkit::FutureError& error) { run->promise.fail(error); });
}
}  // namespace

toolkit::Future<toolkit::Done> runSequentially(std::vector<AsyncStep> steps, const QObject* guard) {
  auto run = std::make_shared<Run>();
  run->steps = std::move(steps);
  run->guarded = guard != nullptr;
  run->guard = guard;
  toolkit::Future<toolkit::Done> result = run->promise.future();
  advance(run);
  return result;
}

}  // namespace app
