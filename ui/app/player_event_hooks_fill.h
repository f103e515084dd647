#pragma once
// The window's meaning of the host's player events: its watch history, its
// home shell and its data hand-over, bound to the channel client's hooks;
// and the calls between screens of different folders (ports/screen_hooks.h),
// filled in the window's own ScreenHooks. Both are filled together: the
// window's entry and the test harness that stands in for it call both.
namespace toolkit {
class WindowContext;
}

namespace app {

struct PlayerEventHooks;

PlayerEventHooks windowPlayerEventHooks(toolkit::WindowContext& context);
void fillScreenHooks(toolkit::WindowContext& context);
// The shell's answers to the host window's search text and about entry
// (native_app_communication_shell.cpp).
void addShellRequestHooks(toolkit::WindowContext& context, PlayerEventHooks& hooks);

}  // namespace app
