#pragma once
// What the search drawer needs of the window around it: the catalogue (the
// combined search, the guide batch, which providers are enabled), the Plex
// source, playing a channel and opening the details pages. A WindowContext
// service, filled at start (`ensureDefaults`, from app/window_ports.cpp); a
// test sets its fakes and then fills the rest the same way.
//
// Playing a channel and the details pages belong to the playback bridge and
// the details screens; until they are plugged in here, the defaults start the
// channel's live session on the local proxy and hand it to the host
// ("setMedia"), and push titled placeholder pages under the pages' names.
// GUI thread only.
#include <functional>
#include <memory>

#include <QDateTime>
#include <QString>
#include <QStringList>

#include "catalog/catalog_client.h"
#include "future/future.h"
#include "records/catalog_result.h"
#include "records/catalog_summaries.h"
#include "records/xchannel.h"
#include "search/x_channel_search.h"

namespace toolkit {
class WindowContext;
}

namespace app {

class PlexSearchSource;

class SearchCatalog {
 public:
  virtual ~SearchCatalog() = default;
  virtual bool hasClient() const = 0;
  virtual toolkit::Future<catalog::CatalogResult<catalog::SearchAllResult>> searchAll(const QStringList& types,
                                                                                       int limit,
                                                                                       const QString& query) = 0;
  virtual toolkit::Future<catalog::CatalogResult<catalog::EpgBatch>> fetchEpgBatch(const QStringList& ids,
                                                                                   const QDateTime& start,
                                                                                   const QDateTime& end) = 0;
  // A provider the window knows and has enabled.
  virtual bool providerEnabled(const QString& name) const = 0;
  virtual int providerCount() const = 0;
};

// The window's catalogue: its client once started, its provider registry.
class WindowSearchCatalog : public SearchCatalog {
 public:
  explicit WindowSearchCatalog(toolkit::WindowContext& context) : context_(context) {}
  bool hasClient() const override;
  toolkit::Future<catalog::CatalogResult<catalog::SearchAllResult>> searchAll(const QStringList& types, int limit,
                                                                               const QString& query) override;
  toolkit::Future<catalog::CatalogResult<catalog::EpgBatch>> fetchEpgBatch(const QStringList& ids,
                                                                           const QDateTime& start,
                                                                           const QDateTime& end) override;
  bool providerEnabled(const QString& name) const override;
  int providerCount() const override;

 private:
  toolkit::WindowContext& context_;
};

struct SearchServices {
  std::unique_ptr<SearchCatalog> catalog;
  PlexSearchSource* plex = nullptr;  // none: no Plex filter
  // Plays a live channel picked in the results (provider, channel, category id).
  std::function<void(const QString&, const catalog::XChannel&, const QString&)> launchVideo;
  // Opens "/stream_details" or "/series_details" for the row.
  std::function<void(const QString& route, const XChannelSearch& row)> openDetails;
  // Opens a Plex row (its details, or its children); none: a message.
  std::function<void(const XChannelSearch& row)> openPlexItem;

  // Fills every member left empty with the window's own, except the Plex
  // ones, which the Plex side fills once it is wired.
  void ensureDefaults(toolkit::WindowContext& context);
};

}  // namespace app
