#include "catalog/catalog_client_api.h"

namespace app::catalog {

// Bound to the window's client once its implementation is in the build.
CatalogWindow::ClientStarter defaultClientStarter(toolkit::WindowContext&) { return {}; }

}  // namespace app::catalog
