/*
 * Brings lost key focus back to the shell in two ways. A periodic check acts when nothing holds
 * focus and asks FocusService to restore the active zone. A wrapper around the window's UI error
 * hook picks out one kind of error, drops the current focus and then calls focusAction. The hook
 * and the queued steps hold only a weak reference to the shared block, so they can tell when the
 * manager is gone.
 */
#include "home/focus_failsafe.h"

#include <QMetaObject>

#include "services/focus_service.h"
#include "window_context/window_context.h"

namespace app {

// What the installed hook reaches: the manager while it lives, and the hook
// that was in force before it.
struct FocusFailsafeManager::Shared {
  FocusFailsafeManager* owner = nullptr;
  UiErrorHook::Handler previous;
  const void* previous_owner = nullptr;
};

FocusFailsafeManager::FocusFailsafeManager(toolkit::WindowContext& context, Options options)
    : context_(context), options_(std::move(options)), shared_(std::make_shared<Shared>()) {
  shared_->owner = this;
}

FocusFailsafeManager::~FocusFailsafeManager() {
  stop();
  shared_->owner = nullptr;
  if (hook_installed_ && context_.hasService<UiErrorHook>()) {
    auto& hook = context_.service<UiErrorHook>();
    // Putting the old handler back over one installed later would remove that later handler.
    if (hook.owner() == shared_.get()) hook.setHandler(shared_->previous, shared_->previous_owner);
  }
}

void FocusFailsafeManager::start() {
  stop();
  timer_ = context_.clock().startPeriodic(options_.interval, [this] { checkFocus(); });
  // A second wrap would save this hook as its own previous handler, and an error passed on would
  // then call itself without end.
  if (hook_installed_) return;
  hook_installed_ = true;
  auto& hook = context_.service<UiErrorHook>();
  shared_->previous = hook.handler();
  shared_->previous_owner = hook.owner();
  std::weak_ptr<Shared> weak = shared_;
  hook.setHandler([weak](const UiError& error) {
    auto shared = weak.lock();
    if (!shared) return;
    if (FocusFailsafeManager* owner = shared->owner) {
      try {
        // A recorder that throws must not keep the error from being handled below.
        if (owner->options_.recordError) {
          owner->options_.recordError("FocusFailsafe.VexelError.onError", error.message, error.stack);
        }
      } catch (...) {
      }
      if (isFocusRectError(error)) {
        owner->handleFocusRectError(error);
        return;
      }
    }
    if (shared->previous) {
      shared->previous(error);
    } else {
      UiErrorHook::presentDefault(error);
    }
  }, shared_.get());
}

void FocusFailsafeManager::stop() { timer_.cancel(); }

bool FocusFailsafeManager::isFocusRectError(const UiError& error) {
  // Both must match: the same failure raised elsewhere goes on to the previous handler.
  return error.message.contains(QLatin1String(kNullCheckFailure)) && error.stack.contains(QLatin1String(kFocusRectFrame));
}

void FocusFailsafeManager::checkFocus() {
  try {
    // A missing isResumed counts as resumed, and a missing isBlocked as not blocked.
    const bool resumed = !options_.isResumed || options_.isResumed();
    const bool window_has_keyboard = context_.root() && context_.root()->window()->isActiveWindow();
    if (resumed && window_has_keyboard && !(options_.isBlocked && options_.isBlocked()) &&
        FocusService::nothingHoldsFocus(context_)) {
      const auto now = ::catalog::log::RepeatLimiter::Clock::time_point{} + context_.clock().now();
      const std::optional<uint64_t> held_back = lost_focus_log_.admit({}, now);
      // No value means that the line is held back; a value is the number of repeats to report.
      // Focus is restored below in either case.
      if (held_back && options_.sendErrMsg) {
        const QString text("Focus failsafe triggered: No primary focus detected. Attempting FocusService focus.");
        options_.sendErrMsg(*held_back ? text + QString(" (repeated %1 times)").arg(*held_back) : text);
      }
      try {
        context_.service<FocusService>().restoreToActiveZone();
      } catch (const std::exception& error) {
        if (options_.sendErrMsg) options_.sendErrMsg(QString("Focus failsafe ERROR requesting focus: ") + error.what());
      }
    } else if (!FocusService::nothingHoldsFocus(context_)) {
      lost_focus_log_.reset();  // focus is back: a later loss is news again
    }
  } catch (const std::exception& error) {
    try {
      if (options_.sendErrMsg) options_.sendErrMsg(QString("Focus failsafe check error: ") + error.what());
    } catch (...) {
    }
  } catch (...) {
  }
}

void FocusFailsafeManager::handleFocusRectError(const UiError& error) {
  try {
    if (options_.sendErrMsg) options_.sendErrMsg("Focus rect null error caught: " + error.message);
  } catch (...) {
  }
  // Two turns: first let go of the broken focus, then focus the shell again.
  std::weak_ptr<Shared> weak = shared_;
  QMetaObject::invokeMethod(
      &context_,
      [this, weak] {
        // The context is the receiver, so Qt still delivers this call after the manager is
        // destroyed. `this` may be used only once the check has passed, and the second turn has to
        // check again.
        if (!weak.lock() || !weak.lock()->owner) return;
        try {
          if (auto* primary = context_.focus().primaryFocus()) primary->unfocus();
        } catch (...) {
        }
        QMetaObject::invokeMethod(
            &context_,
            [this, weak] {
              if (!weak.lock() || !weak.lock()->owner) return;
              try {
                if (!(options_.isBlocked && options_.isBlocked()) && options_.focusAction) options_.focusAction();
              } catch (...) {
              }
            },
            Qt::QueuedConnection);
      },
      Qt::QueuedConnection);
}

}  // namespace app
