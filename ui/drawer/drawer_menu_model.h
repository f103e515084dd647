#pragma once
// The right drawer's menu model (`LV`): the base list of entries with the
// content counts of every enabled provider, the per-provider counting, and a
// throttled, cached count of what the user has filtered out of each
// provider. Also the two row builders of the search lists.
//
// The four maps are per window (one `LV` per window, a WindowContext
// service) and only grow. `getRightMenuItems` reads in-memory caches only;
// the only network work it can cause is a recount, at most one running per
// provider and at most one started per 5 s per provider. A recount ends by
// clearing its loading flag whatever its outcome, so a failed one is tried
// again after the 5 s.
//
// The sources are read at each use and must outlive the model; by default
// they are the window's catalogue layer. GUI thread only.
#include <functional>
#include <optional>

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <vector>

#include "catalog/catalog_service.h"
#include "drawer/menu_item_data.h"
#include "future/future.h"
#include "records/catalog_result.h"
#include "records/catalog_summaries.h"

class QWidget;
class QColor;

namespace toolkit {
class WindowContext;
}

namespace app::catalog {
class CatalogBootstrap;
struct XChannel;
}  // namespace app::catalog

namespace app {

class LV {
 public:
  struct Sources {
    // The catalogue service's providers (`pds`), in registry order.
    std::function<const catalog::CatalogService::ProviderMap&()> providers;
    std::function<catalog::CatalogBootstrap*()> bootstrap;
    std::function<toolkit::Future<catalog::ProviderFilters>(const QString& provider)> fetchFilters;
    // Every live category, hidden and adult ones included; none while
    // there is no catalogue client.
    std::function<std::optional<toolkit::Future<catalog::CatalogResult<QList<catalog::CategorySummaryDto>>>>()>
        fetchAllCategories;
    // Tells the catalogue service's listeners that a count changed.
    std::function<void()> notifyCatalog;
    std::function<qint64()> nowMs;  // wall clock, ms since the epoch
    std::function<bool()> hasClient;  // the catalogue client runs
  };

  static constexpr qint64 kRecountIntervalMs = 5000;

  explicit LV(toolkit::WindowContext& context);
  explicit LV(Sources sources);
  static Sources windowSources(toolkit::WindowContext& context);
  const Sources& sources() const { return sources_; }
  // Tests put their own catalogue behind the model.
  void setSources(Sources sources) { sources_ = std::move(sources); }
  bool hasProvider(const QString& name) const;
  // The provider of that name in the provider map, or null.
  const catalog::Provider* provider(const QString& name) const;

  std::vector<MenuItemData> getRightMenuItems();
  // "chans", "vods", "series", "epg".
  QMap<QString, qint64> countSubItems(const QString& provider) const;
  void _refreshFilteredCount(const QString& provider);

  // Numbers below 1000 as they are; larger ones with K, M or B (1,234: 1.2K).
  static QString compactNumber(qint64 value);

  // A row of an image box 50 wide and the text (two lines at most, cut off).
  // The row takes `image` over.
  static QWidget* buildRow(QWidget* image, const QString& text, const QColor& color);
  static QWidget* getEpgRow(toolkit::WindowContext& context, const catalog::XChannel& channel, const QColor& color);

  const QHash<QString, qint64>& filteredCountCache() const { return _filteredCountCache; }
  bool isRecounting(const QString& provider) const { return _filteredCountLoading.value(provider, false); }

 private:
  void finishRecount(const QString& provider, std::optional<qint64> count);

  Sources sources_;
  QHash<QString, qint64> _filteredCountCache;
  QHash<QString, bool> _filteredCountLoading;
  QHash<QString, qint64> _filteredCountLastFetchMs;
  QHash<QString, QList<catalog::CategorySummaryDto>> _categoryCache;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

 public:
  ~LV() { *alive_ = false; }
};

}  // namespace app
