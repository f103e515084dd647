#include "app/window_routes.h"

#include "browse/grid_streams.h"
#include "details/details_pages.h"
#include "downloads/downloads_page.h"
#include "free_streams/free_streams_page.h"
#include "history/history_pages.h"
#include "providers/provider_pages.h"
#include "window_context/window_context.h"

namespace app {

void registerWindowRoutes(toolkit::WindowContext& context) {
  // The shell's own pages: a category's grid, a movie's or a series' details.
  browse::GridStreams::registerPage(context);
  details::registerDetailsPages(context);
  // The pages the drawers and menus open: the provider forms and statistics,
  // the watch history and diagnostics, the downloads and the free streams.
  registerProviderPages(context);
  registerHistoryPages(context);
  registerDownloadsPage(context);
  registerFreeStreamsPages(context);
}

}  // namespace app
