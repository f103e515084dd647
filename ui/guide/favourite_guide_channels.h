#pragma once
// The rows of the Favorites guide. A favourite keeps only its provider, stream
// id, name and logo, which is too little for a guide row: without the
// channel's guide id there are no programmes, and without its category the
// zap loses its place in the lists. `favouriteRecord` makes the row from what
// the favourite holds; `resolveFavouriteChannels` asks the catalogue where
// each favourite lives and takes the catalogue's own record from there,
// keeping the favourite's record for any it cannot find. The answer keeps the
// favourites' order and never fails. GUI-thread only.
#include <QList>

#include "catalog/catalog_client.h"
#include "future/future.h"
#include "records/catalog_summaries.h"
#include "records/xchannel.h"

namespace app::guide {

catalog::ChannelSummaryDto favouriteRecord(const catalog::XChannelHistory& favourite);

toolkit::Future<QList<catalog::ChannelSummaryDto>> resolveFavouriteChannels(
    catalog::CatalogClient& client, const QList<catalog::XChannelHistory>& favourites);

}  // namespace app::guide
