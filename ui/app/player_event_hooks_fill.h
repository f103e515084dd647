#pragma once
// The window's meaning of the host's player events: its watch history, its
// home shell and its data hand-over, bound to the channel client's hooks.
namespace toolkit {
class WindowContext;
}

namespace app {

struct PlayerEventHooks;

PlayerEventHooks windowPlayerEventHooks(toolkit::WindowContext& context);

}  // namespace app
