#pragma once
// The window's hook for errors that its UI code reports (a failed build, a
// broken invariant in a screen): the one place that decides what happens to
// such an error. One per window (`WindowContext::service<UiErrorHook>()`).
//
// `handler()` is the hook in force; installing a new one replaces it, so whoever wraps the hook must remember the previous one and
// pass on what it does not take. With no hook, `report` presents the error
// on the UI log as a warning (not fatal). GUI-thread only.
#include <functional>

#include <QString>

namespace app {

struct UiError {
  QString message;
  QString stack;  // one frame a line, innermost first
};

// The fixed text of a null check on a null value, as the UI runtime words it.
inline constexpr const char* kNullCheckFailure = "Null check operator used on a null value";
// The frame of the focus node's rectangle getter that the runtime's stacks name.
inline constexpr const char* kFocusRectFrame = "FocusNode.rect";

class UiErrorHook {
 public:
  using Handler = std::function<void(const UiError& error)>;

  const Handler& handler() const { return handler_; }
  // `owner` tells later whose hook is in force (null: anonymous).
  void setHandler(Handler handler, const void* owner = nullptr) {
    handler_ = std::move(handler);
    owner_ = owner;
  }
  const void* owner() const { return owner_; }
  void report(const UiError& error) const;

  // Prints the error the way the UI presents an error nobody took.
  static void presentDefault(const UiError& error);

 private:
  Handler handler_;
  const void* owner_ = nullptr;
};

}  // namespace app
