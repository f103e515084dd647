/*
 * Decides whether the UI has a use for the back key, from the window's routes and its mounted
 * shell, read afresh on each call.
 */
#include "app/back_key_owner.h"

#include <QWidget>

#include "embedding/back_key_owner.h"
#include "home/main_home_page.h"
#include "navigator/navigator.h"
#include "utils/logger.h"
#include "window_context/window_context.h"

namespace app {

BackKeyOwner::BackKeyOwner(toolkit::WindowContext& context, QWidget* view) : QObject(view), context_(context) {
  setObjectName(toolkit::embedding::kBackKeyOwnerName);
}

bool BackKeyOwner::takesBackKey() const {
  const bool routeOpen = context_.navigator().canPop();
  // Null while no home page is mounted; the sheet and multiview then count as closed and the
  // routes alone decide.
  MyHomePage* shell = MyHomePage::mounted(context_);
  const bool sheetOpen = shell && shell->bsState().isOpen();
  const bool multiView = shell && shell->multiViewOn();
  const bool takes = routeOpen || sheetOpen || multiView;
  logNav(QString("BackKeyOwner: back key %1 (route open: %2, sheet open: %3, multiview: %4)")
             .arg(takes ? "taken by the UI" : "left to the host", routeOpen ? "true" : "false",
                  sheetOpen ? "true" : "false", multiView ? "true" : "false"));
  return takes;
}

}  // namespace app
