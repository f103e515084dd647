/*
 * Passes the guide's questions to the catalogue client and settles how a failure reaches the
 * caller. Channel pages and single windows go through `valueOrEmpty`, which turns a failed result
 * into an empty list; the batch goes through a promise, so its failure stays one. Favourites
 * become rows without the client in the base class, with it in the override.
 */
#include "guide/guide_catalog.h"

#include "guide/favourite_guide_channels.h"

namespace app::guide {

using catalog::CatalogResult;
using catalog::ChannelSummaryDto;
using catalog::EpgEventDto;

namespace {
// Drops the error text, so a caller cannot tell a failed question from one with no rows.
template <typename T>
T valueOrEmpty(const CatalogResult<T>& result) {
  return result.hasValue() ? result.value() : T{};
}
}  // namespace

toolkit::Future<QList<ChannelSummaryDto>> ClientGuideCatalog::fetchChannelPage(qint64 categoryId, int limit,
                                                                               int offset, const QString& sort) {
  return client_.fetchChannelPage(categoryId, limit, offset, {false, false, sort})
      .map(&valueOrEmpty<QList<ChannelSummaryDto>>);
}

toolkit::Future<QList<ChannelSummaryDto>> ClientGuideCatalog::getChannels(qint64 categoryId, int limit, int offset,
                                                                          const QString& sort) {
  return client_.getChannels(categoryId, limit, offset, {false, false, sort})
      .map(&valueOrEmpty<QList<ChannelSummaryDto>>);
}

toolkit::Future<catalog::EpgBatch> ClientGuideCatalog::fetchEpgBatch(const QStringList& ids, const QDateTime& start,
                                                                     const QDateTime& end) {
  toolkit::Promise<catalog::EpgBatch> promise;
  // Failure comes as a result carrying an error or as a failed future; both fail the promise,
  // giving the caller one error path. The handlers capture the promise by value because this
  // method may return before they run.
  client_.fetchEpgBatch(ids, start, end)
      .then(
          nullptr,
          [promise](const CatalogResult<catalog::EpgBatch>& result) {
            if (result.isFailure()) {
              promise.fail(result.error().toStdString());
            } else {
              promise.complete(result.value());
            }
          },
          [promise](const toolkit::FutureError& error) { promise.fail(error); });
  return promise.future();
}

toolkit::Future<QList<EpgEventDto>> ClientGuideCatalog::fetchEpgWindowByEpgChannelId(const QString& id,
                                                                                     const QDateTime& start,
                                                                                     const QDateTime& end) {
  return client_.fetchEpgWindowByEpgChannelId(id, start, end).map(&valueOrEmpty<QList<EpgEventDto>>);
}

toolkit::Future<QList<ChannelSummaryDto>> GuideCatalog::favouriteChannels(
    const QList<catalog::XChannelHistory>& favourites) {
  QList<ChannelSummaryDto> rows;
  // One row per favourite, repeats kept; an empty list gives a ready, empty answer.
  for (const auto& favourite : favourites) rows.append(favouriteRecord(favourite));
  return toolkit::Future<QList<ChannelSummaryDto>>::ready(rows);
}

toolkit::Future<QList<ChannelSummaryDto>> ClientGuideCatalog::favouriteChannels(
    const QList<catalog::XChannelHistory>& favourites) {
  return resolveFavouriteChannels(client_, favourites);
}

}  // namespace app::guide
