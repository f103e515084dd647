#pragma once
// The window's catalogue client behind the catalogue layer's `CatalogApi`:
// the starter makes (once) the adapter over the window's `CatalogClient`,
// starts the client for the providers and yields the adapter, which stays
// the same object for the window's life. GUI thread only.
#include "catalog/catalog_window.h"

namespace app::catalog {

CatalogWindow::ClientStarter defaultClientStarter(toolkit::WindowContext& context);

}  // namespace app::catalog
