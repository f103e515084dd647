/*
 * Hands out the window's AppState and, on the first call for that window, connects it to the
 * catalogue: the state follows the catalogue service, and sort orders go back to it through a
 * callback.
 */
#include "app/window_app_state.h"

#include "catalog/catalog_service.h"
#include "catalog/catalog_window.h"
#include "state/app_state.h"
#include "state/globals.h"
#include "window_context/window_context.h"

namespace app {

namespace {

struct CatalogueFollowed {
  bool done = false;
};

}  // namespace

AppState& windowAppState(toolkit::WindowContext& context) {
  AppState& state = context.service<AppState>();
  bool& followed = context.service<CatalogueFollowed>().done;
  if (followed) return state;
  // Set before the wiring, so a call that comes back here while the catalogue is being made
  // returns the state instead of wiring twice.
  followed = true;
  toolkit::WindowContext* window = &context;
  state.followCatalogue(catalog::CatalogWindow::of(context).service(),
                        [window](std::optional<bool> sortCategories, std::optional<bool> sortChannels) {
                          // Nothing happens while the window has no catalogue.
                          catalog::CatalogWindow* catalogue = globals(*window).catalog;
                          if (!catalogue) return;
                          if (sortCategories) catalogue->service().setSortCategories(*sortCategories);
                          if (sortChannels) catalogue->service().setSortChannels(*sortChannels);
                        });
  return state;
}

}  // namespace app
