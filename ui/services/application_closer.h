#pragma once
// How a window's application closes when its host asks it to shut down
// ("shutdown" on the main channel): set by the window's entry, empty in
// windows made by tests. A WindowContext service; GUI thread only.
#include <functional>

namespace app {

struct ApplicationCloser {
  std::function<void()> close;
};

}  // namespace app
