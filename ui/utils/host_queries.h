#pragma once
// The host's operating system asked on the main channel, and a random number
// in a fixed range. GUI thread only.
#include <QString>

#include "future/future.h"

namespace toolkit::messaging {
class MethodChannel;
}

namespace app {

// 32,769 … 65,534 inclusive.
int randomNumberRange();
// "checkOS" on the main channel; no answer → "windows", failure → "".
toolkit::Future<QString> checkOs(toolkit::messaging::MethodChannel& mainChannel);
toolkit::Future<bool> hasUsableHamburgerButton(toolkit::messaging::MethodChannel& mainChannel);

}  // namespace app
