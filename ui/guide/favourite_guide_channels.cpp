/*
 * Turns favourites into guide rows in two stages. Each favourite first gets a row built from its
 * own data; then one category request is followed, for each row, by a chain that asks for the
 * provider's id, the channel's location and the one-channel page there. The chains run
 * independently and write into a shared Gathering by row number, so they may finish in any order.
 * The last one to finish completes the promise with the whole list.
 */
#include "guide/favourite_guide_channels.h"

#include <memory>

namespace app::guide {

using catalog::CatalogResult;
using catalog::CategorySummaryDto;
using catalog::ChannelSummaryDto;
using catalog::XChannelHistory;

ChannelSummaryDto favouriteRecord(const XChannelHistory& favourite) {
  ChannelSummaryDto row;
  // Zero marks a row that does not come from the catalogue; the guide counts rows with another id
  // as found there.
  row.id = 0;
  row.providerName = favourite.providerName;
  row.providerCategoryId = favourite.categoryIndex;
  row.sourceStreamId = favourite.channel.streamId;
  row.name = favourite.channel.name;
  // The optional fields stay unset for empty text, so a reader can tell a missing logo, guide id
  // or link from a present one by the optional alone.
  if (!favourite.channel.streamIcon.isEmpty()) row.logoUrl = favourite.channel.streamIcon;
  if (!favourite.channel.epgChannelId.isEmpty()) row.epgChannelId = favourite.channel.epgChannelId;
  if (!favourite.channel.link.isEmpty()) row.streamUrl = favourite.channel.link;
  row.tvArchive = favourite.channel.tvArchive;
  row.tvArchiveDuration = favourite.channel.tvArchiveDuration;
  return row;
}

namespace {

// Shared by the callbacks of all chains, which keep it alive until the last of them is done. The
// rows are complete from the start, so a chain that finds nothing has nothing to write.
struct Gathering {
  QList<ChannelSummaryDto> rows;
  int left = 0;
  toolkit::Promise<QList<ChannelSummaryDto>> promise;

  // Each chain must call this exactly once, whatever its outcome. With three favourites the count
  // goes 3, 2, 1, 0 and the third call completes the promise; a missed call would leave the caller
  // waiting, an extra one would complete it too early.
  void settle(int at, std::optional<ChannelSummaryDto> found) {
    if (found) rows[at] = *found;
    if (--left == 0) promise.complete(rows);
  }
};

// Provider and category id are compared together, because two providers can use the same category
// id. The result points into the given list and is valid only as long as that list is.
const CategorySummaryDto* categoryOf(const QList<CategorySummaryDto>& categories, const QString& provider,
                                     const QString& providerCategoryId) {
  for (const auto& category : categories) {
    if (category.providerName == provider && category.providerCategoryId == providerCategoryId) return &category;
  }
  return nullptr;
}

// The location's index counts the channels before it in the order of an
// unsorted page without hidden and adult channels, so a one-channel page at
// that index is the channel itself; a stream id that differs means the lists
// changed in between, and the favourite's own record stands.
void resolveOne(catalog::CatalogClient& client, const QList<CategorySummaryDto>& categories, int at,
                std::shared_ptr<Gathering> gathering) {
  const QString providerName = gathering->rows[at].providerName;
  const qint64 streamId = gathering->rows[at].sourceStreamId;
  // The failure handler of all three requests: whichever one fails, the row is settled with the
  // favourite's own record.
  auto keep = [gathering, at](const toolkit::FutureError&) { gathering->settle(at, std::nullopt); };
  catalog::CatalogClient* c = &client;
  client.getProviderId(providerName)
      .then(
          &client,
          [c, categories, at, gathering, streamId, keep](const CatalogResult<catalog::ProviderId>& provider) {
            if (!provider.hasValue() || !provider.value().isValid()) return gathering->settle(at, std::nullopt);
            c->findChannelLocation(provider.value(), catalog::ChannelId(streamId))
                .then(
                    c,
                    [c, categories, at, gathering, streamId,
                     keep](const CatalogResult<std::optional<catalog::ChannelLocationDto>>& location) {
                      const CategorySummaryDto* category =
                          location.hasValue() && location.value()
                              ? categoryOf(categories, location.value()->providerName, location.value()->categoryIndex)
                              : nullptr;
                      if (!category) return gathering->settle(at, std::nullopt);
                      c->fetchChannelPage(category->id, 1, static_cast<int>(location.value()->channelIndex),
                                          {false, false, QString()})
                          .then(
                              c,
                              [at, gathering, streamId](const CatalogResult<QList<ChannelSummaryDto>>& page) {
                                // The emptiness test has to stand before first(), which needs a
                                // list with at least one element.
                                const bool same = page.hasValue() && !page.value().isEmpty() &&
                                                  page.value().first().sourceStreamId == streamId;
                                gathering->settle(at, same ? std::optional(page.value().first()) : std::nullopt);
                              },
                              keep);
                    },
                    keep);
          },
          keep);
}

}  // namespace

toolkit::Future<QList<ChannelSummaryDto>> resolveFavouriteChannels(catalog::CatalogClient& client,
                                                                   const QList<XChannelHistory>& favourites) {
  auto gathering = std::make_shared<Gathering>();
  for (const auto& favourite : favourites) gathering->rows.append(favouriteRecord(favourite));
  // The full count is set before a chain starts, so a chain that settles at once cannot bring it
  // to zero while others have yet to begin.
  gathering->left = static_cast<int>(favourites.size());
  // With no favourites no chain would run and nothing would complete the promise, so an empty list
  // is answered directly.
  if (favourites.isEmpty()) return toolkit::Future<QList<ChannelSummaryDto>>::ready({});
  catalog::CatalogClient* c = &client;
  client.fetchCategories({false, false, QString()})
      .then(
          &client,
          [c, gathering](const CatalogResult<QList<CategorySummaryDto>>& categories) {
            // A failed category result becomes an empty list. The chains still run, but no
            // location matches a category, and each row keeps the favourite's record.
            const QList<CategorySummaryDto> known = categories.hasValue() ? categories.value() : QList<CategorySummaryDto>{};
            for (int at = 0; at < gathering->rows.size(); ++at) resolveOne(*c, known, at, gathering);
          },
          [gathering](const toolkit::FutureError&) { gathering->promise.complete(gathering->rows); });
  return gathering->promise.future();
}

}  // namespace app::guide
