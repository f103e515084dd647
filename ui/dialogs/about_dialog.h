#pragma once
// The about dialog: "About App" with the build time and the UI toolkit's
// version, one "OK" button that has the focus. Back keys and OK close it;
// the button's focus node goes with the dialog. The future completes when
// the dialog has closed. GUI-thread only.
#include <QString>
#include <QWidget>

#include "future/future.h"

namespace app {

struct AboutTexts {
  QString buildTime;     // the build's time stamp
  QString vexelVersion;  // the UI toolkit's version text
};

// The texts of this build.
AboutTexts currentAboutTexts();

toolkit::Future<toolkit::Done> aboutPop(QWidget* context, const AboutTexts& texts = currentAboutTexts());

}  // namespace app
