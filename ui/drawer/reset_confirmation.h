#pragma once
// The text of the "Reset App" confirmation. The reset deletes the
// downloaded films and episodes too, files the user may not think of as
// "settings", so the confirmation says how many, how large and which.
// Plain function; any thread.
#include <QString>

#include "drawer/drawer_environment.h"

namespace app {

// The reset's own question, and when there are downloads a line such as
// "Your 2 downloads (3.1 MB) will be deleted too: Heat, Alien." (at most
// three titles, then "and N more").
QString resetConfirmationText(const DownloadsOnDisk& downloads);

}  // namespace app
