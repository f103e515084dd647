#pragma once
// The about dialog: "About App" with the program's version, the build time
// and the UI toolkit's version, on the dark panel of the program's other
// dialogs, one "OK" button that has the focus. Back keys and OK close it;
// the button's focus node goes with the dialog. The future completes when
// the dialog has closed. GUI-thread only.
#include <QString>
#include <QWidget>

#include "future/future.h"

namespace app {

// The program's version, as the build states it ("1.0.0").
QString programVersion();

struct AboutTexts {
  QString buildTime;     // the build's time stamp
  QString vexelVersion;  // the UI toolkit's version text
  QString version = programVersion();
};

// The texts of this build.
AboutTexts currentAboutTexts();

toolkit::Future<toolkit::Done> aboutPop(QWidget* context, const AboutTexts& texts = currentAboutTexts());

}  // namespace app
