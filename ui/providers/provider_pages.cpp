/*
 * Connects the provider forms and the statistics page to the window's navigator and chooses the
 * edit form for a stored provider. An editor can be opened by route name or through
 * openProviderEditor; both look the name up in the window's catalogue first and then leave the
 * choice to makeProviderEditor. Without a catalogue layer or a matching provider, no editor is
 * built.
 */
#include "providers/provider_pages.h"

#include "catalog/catalog_window.h"
#include "navigator/navigator.h"
#include "providers/add_homerun.h"
#include "providers/add_m3u.h"
#include "providers/add_xstream.h"
#include "providers/provider_stats.h"
#include "state/globals.h"
#include "window_context/window_context.h"

namespace app {

namespace {
// Answers a copy of the record, so a form does not depend on the service's entry, which a save or
// delete may replace.
std::optional<catalog::ProviderDetails> detailsOf(toolkit::WindowContext& context, const QString& name) {
  catalog::CatalogWindow* layer = globals(context).catalog;
  if (!layer) return std::nullopt;
  const catalog::Provider* provider = layer->service().provider(name);
  if (!provider) return std::nullopt;
  return provider->providerDetail;
}
}  // namespace

QWidget* makeProviderEditor(toolkit::WindowContext& context, const catalog::ProviderDetails& details) {
  const QString kind = details.kind();
  if (kind == QStringLiteral("hdhomerun")) return new AddHomerun(context, details);
  if (kind == QStringLiteral("m3u")) return new AddM3U(context, details);
  return new AddXstream(context, details);
}

void registerProviderPages(toolkit::WindowContext& context) {
  toolkit::Navigator& navigator = context.navigator();
  // The page builders run long after this function returns, so they keep the window's address; the
  // context has to outlive its registrations.
  toolkit::WindowContext* window = &context;
  navigator.registerPage(kAddM3uRoute, [window](const QVariant&) -> QWidget* { return new AddM3U(*window); });
  navigator.registerPage(kAddXstreamRoute, [window](const QVariant&) -> QWidget* { return new AddXstream(*window); });
  navigator.registerPage(kAddHomerunRoute, [window](const QVariant&) -> QWidget* { return new AddHomerun(*window); });
  navigator.registerPage(kEditProviderRoute, [window](const QVariant& argument) -> QWidget* {
    const auto details = detailsOf(*window, argument.toString());
    if (!details) return nullptr;
    return makeProviderEditor(*window, *details);
  });
  navigator.registerPage(kProviderStatsRoute, [window](const QVariant& argument) -> QWidget* {
    return new ProviderStatsPage(*window, argument.toString());
  });
}

toolkit::Route* openProviderEditor(toolkit::WindowContext& context, const QString& providerName) {
  const auto details = detailsOf(context, providerName);
  if (!details) return nullptr;
  toolkit::RouteOptions options;
  // The route gets the same name as one opened through pushNamed.
  options.name = kEditProviderRoute;
  return context.navigator().push(makeProviderEditor(context, *details), options);
}

}  // namespace app
