/*
 * Answers favourite questions and changes by passing them to the catalog service of the window's
 * catalogue layer. Each call looks the service up again, so nothing is cached between calls.
 * Without the layer, reads give an empty list or false, and changes complete at once with false.
 */
#include "bottom_sheet/favorite_channels.h"

#include "catalog/catalog_window.h"
#include "state/globals.h"
#include "window_context/window_context.h"

namespace app {

namespace {

catalog::CatalogService* service(toolkit::WindowContext& context) {
  catalog::CatalogWindow* layer = globals(context).catalog;
  return layer ? &layer->service() : nullptr;
}

}  // namespace

const QList<catalog::XChannelHistory>& favoriteChannels(toolkit::WindowContext& context) {
  // Static because the function returns a reference, which must outlive the call.
  static const QList<catalog::XChannelHistory> none;
  catalog::CatalogService* catalog = service(context);
  return catalog ? catalog->favorites() : none;
}

bool isFavoriteChannel(toolkit::WindowContext& context, const QString& providerName, int64_t streamId) {
  catalog::CatalogService* catalog = service(context);
  return catalog && catalog->isFavorite(providerName, streamId);
}

toolkit::Future<bool> addFavoriteChannel(toolkit::WindowContext& context, const catalog::XChannelHistory& entry) {
  catalog::CatalogService* catalog = service(context);
  return catalog ? catalog->setFavorite(entry, true) : toolkit::Future<bool>::ready(false);
}

toolkit::Future<bool> removeFavoriteChannel(toolkit::WindowContext& context, const QString& providerName,
                                            int64_t streamId) {
  catalog::CatalogService* catalog = service(context);
  if (!catalog) return toolkit::Future<bool>::ready(false);
  // Provider name and stream id are enough to find the favourite, so the other fields keep their
  // defaults.
  catalog::XChannelHistory entry;
  entry.providerName = providerName;
  entry.channel.streamId = streamId;
  return catalog->setFavorite(entry, false);
}

}  // namespace app
