#include "catalog/catalog_client_api.h"

namespace app::catalog {

// Bound to the window's client once its header is available.
CatalogWindow::ClientStarter defaultClientStarter(toolkit::WindowContext&) { return {}; }

}  // namespace app::catalog
