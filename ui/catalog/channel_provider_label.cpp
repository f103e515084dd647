#include "catalog/channel_provider_label.h"

#include "catalog/catalog_window.h"
#include "state/globals.h"
#include "utils/bidi_isolate.h"
#include "window_context/window_context.h"

namespace app::catalog {

QString channelNameWithProvider(const QString& name, const QString& provider, int providerCount) {
  if (providerCount < 2 || provider.isEmpty()) return name;
  return isolatedText(name) + QStringLiteral(" \u00b7 ") + isolatedText(provider);
}

QString channelNameWithProvider(toolkit::WindowContext& context, const QString& name, const QString& provider) {
  CatalogWindow* window = globals(context).catalog;
  const int count = window ? static_cast<int>(window->service().providers().size()) : 0;
  return channelNameWithProvider(name, provider, count);
}

}  // namespace app::catalog
