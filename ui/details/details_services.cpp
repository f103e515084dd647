/*
 * Looks up the window's single DetailsServices through the context's typed service registry.
 */
#include "details/details_services.h"

#include "window_context/window_context.h"

namespace app::details {

DetailsServices& DetailsServices::of(toolkit::WindowContext& context) { return context.service<DetailsServices>(); }

}  // namespace app::details
