/*
 * Builds the shutdown as a list of future-returning steps and hands it to runSequentially. The
 * steps that stop or release something go through tolerant, so one broken port cannot keep the
 * application open; the last step records completion. Two flags turn repeated requests away, and a
 * shared alive flag lets the chain run out after the AppExit is gone. The free function at the end
 * forwards to the window's own AppExit.
 */
#include "utils/app_exit.h"

#include "utils/async_steps.h"
#include "utils/logger.h"
#include "window_context/window_context.h"

namespace app {
namespace {

const QString kExit = QStringLiteral("EXIT");

// A step whose failure is logged and swallowed, so the next one still runs.
Step tolerant(std::function<toolkit::Future<Done>()> work, std::function<void(const QString&)> onError) {
  // guarded turns a throw from work into a failed future, so thrown and asynchronous failures
  // reach the same handler, and settled completes with success either way.
  return [work = std::move(work), onError = std::move(onError)] {
    toolkit::Promise<Done> settled;
    guarded(work).then(
        nullptr, [settled](const Done&) { settled.complete({}); },
        [settled, onError](const toolkit::FutureError& e) {
          onError(QString::fromStdString(e.message));
          settled.complete({});
        });
    return settled.future();
  };
}

}  // namespace

toolkit::Future<Done> AppExit::performAppExit() {
  if (completed_) {
    logI(QStringLiteral("AppExit: Exit already completed, ignoring duplicate request."));
    return done();
  }
  // The refused caller gets a ready future, so its completion does not mean that the running exit
  // has ended.
  if (in_progress_) {
    logI(QStringLiteral("AppExit: Exit already in progress, ignoring duplicate request."));
    return done();
  }
  // Set before any port is called, so a request made from inside the lifecycle callback is already
  // refused.
  in_progress_ = true;
  if (ports_.setLifecycleEvent) ports_.setLifecycleEvent(QStringLiteral("shutdown_requested"));

  std::vector<Step> steps;
  // In this and the following steps a port that is not set counts as finished work.
  steps.push_back(tolerant(
      [this] { return ports_.disposeLocalProxy ? ports_.disposeLocalProxy() : done(); },
      [](const QString& e) { logE(QStringLiteral("AppExit: Error while disposing LocalVodProxyManager: ") + e, kExit); }));
  steps.push_back(tolerant([this] { return ports_.pausePlayback ? ports_.pausePlayback() : done(); },
                           [](const QString& e) { logE(QStringLiteral("AppExit: Error while pausing before exit: ") + e, kExit); }));
  steps.push_back(tolerant(
      [this] {
        if (ports_.releaseUiWakelock) ports_.releaseUiWakelock();
        return done();
      },
      [](const QString& e) {
        logI(QStringLiteral("AppExit: Vexel wakelock disable failed (likely already inactive): ") + e);
      }));
  steps.push_back(tolerant(
      [this] {
        if (!ports_.disableNativeWakelock) return done();
        // The bool answer is discarded: false passes as success, and only a failed future is
        // logged.
        return ports_.disableNativeWakelock().map([](const bool&) { return Done{}; });
      },
      [](const QString& e) { logE(QStringLiteral("AppExit: Failed to disable native wakelock: ") + e, kExit); }));
  steps.push_back(tolerant(
      [this] {
        logVLC(QStringLiteral("AppExit: Requesting application close through the system close request (nativeHandled=false)"));
        if (ports_.closeApplication) ports_.closeApplication();
        return done();
      },
      [](const QString& e) { logE(QStringLiteral("AppExit: Error requesting application close: ") + e, kExit); }));
  steps.push_back([this] {
    completed_ = true;
    if (ports_.setLifecycleEvent) ports_.setLifecycleEvent(QStringLiteral("shutdown"));
    logI(QStringLiteral("AppExit: Shutdown sequence completed."));
    in_progress_ = false;
    return done();
  });
  // Each step holds its own copy of the shared flag and tests it just before starting. Once the
  // destructor has cleared it, the remaining steps complete without touching the ports or members
  // through a dangling this.
  auto alive = alive_;
  for (Step& step : steps) {
    step = [alive, step = std::move(step)]() -> toolkit::Future<Done> { return *alive ? step() : done(); };
  }
  return runSequentially(std::move(steps));
}

}  // namespace app

namespace app {

toolkit::Future<Done> performAppExit(toolkit::WindowContext& context) {
  AppExitService& service = context.service<AppExitService>();
  // A window without an exit set up reports completion and closes nothing.
  if (!service.exit) return done();
  return service.exit->performAppExit();
}

}  // namespace app
