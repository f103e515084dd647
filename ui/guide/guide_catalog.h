#pragma once
// What the guide asks of the window's catalogue client: channel pages of one
// category and programme windows. Pages and single windows are empty on
// failure, as the guide treats a failed page as the end of paging and a
// failed window as no programmes; a batch that failed fails its future, so
// the rows can leave its ids alone for a while. `ClientGuideCatalog` puts the window's `CatalogClient` behind
// it; tests give a scripted one. GUI-thread only.
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include "catalog/catalog_client.h"
#include "future/future.h"
#include "records/catalog_summaries.h"
#include "records/epg_records.h"
#include "records/xchannel.h"

namespace app::guide {

class GuideCatalog {
 public:
  virtual ~GuideCatalog() = default;
  // Hidden and adult channels left out; `sort` is "alpha" or empty.
  virtual toolkit::Future<QList<catalog::ChannelSummaryDto>> fetchChannelPage(qint64 categoryId, int limit,
                                                                              int offset, const QString& sort) = 0;
  // The extended search's page question (the same rows).
  virtual toolkit::Future<QList<catalog::ChannelSummaryDto>> getChannels(qint64 categoryId, int limit, int offset,
                                                                         const QString& sort) {
    return fetchChannelPage(categoryId, limit, offset, sort);
  }
  virtual toolkit::Future<catalog::EpgBatch> fetchEpgBatch(const QStringList& ids, const QDateTime& start,
                                                           const QDateTime& end) = 0;
  virtual toolkit::Future<QList<catalog::EpgEventDto>> fetchEpgWindowByEpgChannelId(const QString& id,
                                                                                    const QDateTime& start,
                                                                                    const QDateTime& end) = 0;
  // The Favorites guide's rows, in the favourites' order; never fails.
  virtual toolkit::Future<QList<catalog::ChannelSummaryDto>> favouriteChannels(
      const QList<catalog::XChannelHistory>& favourites);
  // The catalogue's guide changed: windows remembered before now are not
  // answered again.
  virtual void guideChanged() {}
};

// The window's client; must outlive this object.
class ClientGuideCatalog : public GuideCatalog {
 public:
  explicit ClientGuideCatalog(catalog::CatalogClient& client) : client_(client) {}
  toolkit::Future<QList<catalog::ChannelSummaryDto>> fetchChannelPage(qint64 categoryId, int limit, int offset,
                                                                      const QString& sort) override;
  toolkit::Future<QList<catalog::ChannelSummaryDto>> getChannels(qint64 categoryId, int limit, int offset,
                                                                 const QString& sort) override;
  toolkit::Future<catalog::EpgBatch> fetchEpgBatch(const QStringList& ids, const QDateTime& start,
                                                   const QDateTime& end) override;
  toolkit::Future<QList<catalog::EpgEventDto>> fetchEpgWindowByEpgChannelId(const QString& id,
                                                                            const QDateTime& start,
                                                                            const QDateTime& end) override;
  toolkit::Future<QList<catalog::ChannelSummaryDto>> favouriteChannels(
      const QList<catalog::XChannelHistory>& favourites) override;
  void guideChanged() override { client_.dropEpgWindows(); }

 private:
  catalog::CatalogClient& client_;
};

}  // namespace app::guide
