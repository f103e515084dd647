/*
 * Builds the right drawer's list of entries and keeps a count of filtered channels for each
 * provider. A build reads the provider map, adds cached counts to each enabled provider's label
 * and asks for a recount; the number it shows is the last finished one. A recount requests the
 * filters, then the category list, and ends in finishRecount, which stores the total, clears the
 * loading flag and notifies the catalogue. Catalogue data comes in through the Sources functions,
 * so a test can put its own in their place.
 */
#include "drawer/drawer_menu_model.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <algorithm>
#include <cmath>

#include "catalog/catalog_bootstrap.h"
#include "catalog/catalog_client.h"
#include "catalog/catalog_window.h"
#include "records/xchannel.h"
#include "utils/logger.h"
#include "widgets/cached_image.h"
#include "window_context/window_context.h"

namespace app {

using catalog::CatalogResult;
using catalog::CategorySummaryDto;
using toolkit::Future;

LV::LV(toolkit::WindowContext& context) : LV(windowSources(context)) {}

LV::LV(Sources sources) : sources_(std::move(sources)) {}

// The functions hold a pointer to the window and look its CatalogWindow up at each call, so the
// window must outlive every copy of the returned Sources.
LV::Sources LV::windowSources(toolkit::WindowContext& context) {
  toolkit::WindowContext* window = &context;
  Sources s;
  s.providers = [window]() -> const catalog::CatalogService::ProviderMap& {
    return catalog::CatalogWindow::of(*window).service().providers();
  };
  s.bootstrap = [window] { return &catalog::CatalogWindow::of(*window).bootstrap(); };
  s.fetchFilters = [window](const QString& provider) {
    return catalog::CatalogWindow::of(*window).service().fetchFiltersForProvider(provider);
  };
  s.fetchAllCategories =
      [window]() -> std::optional<Future<CatalogResult<QList<CategorySummaryDto>>>> {
    if (!catalog::CatalogWindow::of(*window).client()) return std::nullopt;
    catalog::CatalogFilter filter;
    // The recount looks hidden names up in this list, and a name it can't find adds nothing, so
    // hidden and adult categories must be asked for.
    filter.includeAdult = true;
    filter.includeHidden = true;
    return catalog::CatalogClient::instance(*window).fetchCategories(filter);
  };
  s.notifyCatalog = [window] { catalog::CatalogWindow::of(*window).service().notifyListeners(); };
  s.hasClient = [window] { return catalog::CatalogWindow::of(*window).client() != nullptr; };
  s.nowMs = [window] { return static_cast<qint64>(window->clock().epochMillis()); };
  return s;
}

QString LV::compactNumber(qint64 value) {
  if (std::llabs(value) < 1000) return QString::number(value);
  static const struct {
    double unit;
    const char* suffix;
  } units[] = {{1e9, "B"}, {1e6, "M"}, {1e3, "K"}};
  const double v = static_cast<double>(value);
  for (std::size_t i = 0; i < std::size(units); ++i) {
    if (std::fabs(v) < units[i].unit) continue;
    double scaled = v / units[i].unit;
    // Two significant digits below 100 of the unit (1.2K, 12K), whole units above.
    scaled = std::fabs(scaled) < 10 ? std::round(scaled * 10) / 10 : std::round(scaled);
    // Rounding can reach 1000 of a unit: 999,500 is 999.5K, rounds to 1000 and becomes 1M, while
    // 999,499 stays 999K. The i > 0 test keeps units[i - 1] inside the table.
    if (std::fabs(scaled) >= 1000 && i > 0) {
      scaled /= 1000;  // 999,999 rounds up to the next unit
      return QString::number(scaled, 'g', 2) + units[i - 1].suffix;
    }
    return QString::number(scaled, 'g', std::fabs(scaled) < 10 ? 2 : 3) + units[i].suffix;
  }
  return QString::number(value);
}

// Matches the exact name, case included. The pointer leads into the source's own map, so don't
// keep it across a change to that map.
const catalog::Provider* LV::provider(const QString& name) const {
  if (!sources_.providers) return nullptr;
  for (const auto& entry : sources_.providers())
    if (entry.first == name) return &entry.second;
  return nullptr;
}

bool LV::hasProvider(const QString& name) const { return provider(name) != nullptr; }

// The four keys are present in each result, at 0 when there is no bootstrap or it has nothing for
// the provider.
QMap<QString, qint64> LV::countSubItems(const QString& provider) const {
  QMap<QString, qint64> counts{{"chans", 0}, {"vods", 0}, {"series", 0}, {"epg", 0}};
  catalog::CatalogBootstrap* bootstrap = sources_.bootstrap ? sources_.bootstrap() : nullptr;
  if (!bootstrap) return counts;
  const auto sumOf = [&provider](const auto& byProvider, auto field) {
    qint64 sum = 0;
    for (const auto& [name, records] : byProvider) {
      if (name != provider) continue;
      for (const auto& record : records) sum += record.*field;
    }
    return sum;
  };
  counts["chans"] = sumOf(bootstrap->globalCachedCategoriesByProvider, &CategorySummaryDto::channelCount);
  counts["vods"] = sumOf(bootstrap->globalCachedVodCategoriesByProvider, &catalog::ItemCategorySummaryDto::itemCount);
  counts["series"] =
      sumOf(bootstrap->globalCachedSeriesCategoriesByProvider, &catalog::ItemCategorySummaryDto::itemCount);
  for (const auto& coverage : bootstrap->globalCachedEpgCoverage) {
    if (coverage.providerName != provider) continue;
    counts["epg"] = coverage.channelsWithEpg < 1 ? 0 : coverage.channelsWithEpg;
    break;
  }
  return counts;
}

// Entries leave here with an empty onTap; a MenuRow built from one as it stands ignores select
// keys and clicks.
std::vector<MenuItemData> LV::getRightMenuItems() {
  std::vector<MenuItemData> items;
  QStringList names;
  const auto& providers = sources_.providers();
  for (const auto& entry : providers) names << entry.first;
  std::stable_sort(names.begin(), names.end(),
                   [](const QString& a, const QString& b) { return a.toLower() < b.toLower(); });
  // The test is on names, not on enabled providers, so the entry also appears when every provider
  // is disabled.
  if (!names.isEmpty()) items.push_back({.label = QStringLiteral("Manage Providers")});
  // Hands the autofocus to the first enabled provider, or to Add Provider when the loop adds none.
  bool first = true;
  for (const QString& name : names) {
    const auto found = std::find_if(providers.begin(), providers.end(), [&](const auto& e) { return e.first == name; });
    if (found == providers.end() || !found->second.providerDetail.enabled) continue;
    const QMap<QString, qint64> counts = countSubItems(name);
    QString label = name;
    if (counts["chans"] >= 1) label += "\n   Channels:" + compactNumber(counts["chans"]);
    if (counts["vods"] > 0) label += "\n   Movies:" + QString::number(counts["vods"]);
    if (counts["series"] > 0) label += "\n   Series:" + QString::number(counts["series"]);
    if (counts["epg"] > 0) label += "\n   Guide:" + QString::number(counts["epg"]);
    // The value read next is the last finished count, or 0 before the first; a recount started
    // here shows up once it has finished.
    _refreshFilteredCount(name);
    const qint64 filtered = _filteredCountCache.value(name, 0);
    if (filtered > 0) label += "\n   Filtered:" + compactNumber(filtered);
    items.push_back({.label = label, .icon = menu_icons::kSettingsInputComponent, .autofocus = first});
    first = false;
  }
  items.push_back({.label = QStringLiteral("Add Provider"), .icon = menu_icons::kAdd, .autofocus = first});
  items.push_back({.label = QStringLiteral("-")});
  const std::pair<const char*, char32_t> rest[] = {
      {"App Settings", menu_icons::kSettingsApplications},
      {"Remote Provision", menu_icons::kSettingsRemote},
      {"Refresh Guide Data (EPG)", menu_icons::kRefresh},
      {"Clear EPG Cache", menu_icons::kDeleteSweep},
      {"Clear Image Cache", menu_icons::kBrokenImage},
      {"Clear All Caches", menu_icons::kCleaningServices},
      {"Clear All Cache Files", menu_icons::kDeleteForever},
      {"Refresh Cache (Force Redownload)", menu_icons::kSync},
      {"Check for Updates", menu_icons::kSystemUpdate},
      {"Acknowledgments", menu_icons::kInfoOutline},
      {"About", menu_icons::kInfo},
      {"Reset App", menu_icons::kDangerous},
      {"Debug Log", menu_icons::kReport},
      {"-", 0},
      {"Exit App", menu_icons::kExitToApp},
  };
  for (const auto& [label, icon] : rest) items.push_back({.label = QString::fromUtf8(label), .icon = icon});
  logD(QStringLiteral("LV.getRightMenuItems generated structure for %1 items.").arg(items.size()));
  return items;
}

void LV::_refreshFilteredCount(const QString& provider) {
  const qint64 now = sources_.nowMs ? sources_.nowMs() : QDateTime::currentMSecsSinceEpoch();
  // A gap of 4999 ms still returns, 5000 ms goes on. A provider never counted has last time 0, so
  // with an epoch clock its first call passes.
  if (now - _filteredCountLastFetchMs.value(provider, 0) <= kRecountIntervalMs - 1) return;
  if (_filteredCountLoading.value(provider, false)) return;
  _filteredCountLoading[provider] = true;
  // Set at the start, not at the end, so a failed recount also waits out the interval.
  _filteredCountLastFetchMs[provider] = now;
  // Expires when the model and its alive_ are destroyed. Each callback tests it before touching
  // `this`, as an answer can arrive after the model is gone.
  std::weak_ptr<bool> alive = alive_;
  auto failed = [this, alive, provider](const toolkit::FutureError& error) {
    if (alive.expired()) return;
    logW(QStringLiteral("LV: filtered count of %1 failed: %2").arg(provider, QString::fromStdString(error.message)));
    finishRecount(provider, std::nullopt);
  };
  if (!sources_.fetchFilters) return finishRecount(provider, std::nullopt);
  sources_.fetchFilters(provider).then(
      nullptr,
      [this, alive, provider, failed](const catalog::ProviderFilters& filters) {
        if (alive.expired()) return;
        auto sum = [this, alive, provider, filters](const QList<CategorySummaryDto>& categories) {
          if (alive.expired()) return;
          qint64 total = 0;
          for (const QString& hidden : filters.hiddenCategories) {
            for (const CategorySummaryDto& category : categories) {
              if (category.name != hidden) continue;
              total += category.channelCount;
              break;
            }
          }
          for (const QList<qint64>& ids : filters.hiddenChannels) total += ids.size();
          finishRecount(provider, total);
        };
        // nullopt means there is no client or no such source; the lists already in memory are used
        // then.
        auto request = sources_.fetchAllCategories ? sources_.fetchAllCategories() : std::nullopt;
        if (request) {
          request->then(
              nullptr,
              [this, alive, provider, sum, failed](const CatalogResult<QList<CategorySummaryDto>>& result) {
                if (alive.expired()) return;
                if (result.isFailure()) {
                  // An answer that arrived but reports an error takes the same path as a failed
                  // future, so the flag is cleared either way.
                  failed({toolkit::FutureError::Kind::Failed, result.error().toStdString()});
                  return;
                }
                QList<CategorySummaryDto> mine;
                // The list spans all providers and category names can repeat between them, so the
                // others' categories must go before names are matched.
                for (const CategorySummaryDto& c : result.value())
                  if (c.providerName == provider) mine << c;
                _categoryCache[provider] = mine;
                sum(mine);
              },
              failed);
          return;
        }
        // The last fetched list comes first; the bootstrap's is used only if that one is absent or
        // empty.
        QList<CategorySummaryDto> categories = _categoryCache.value(provider);
        if (categories.isEmpty()) {
          if (catalog::CatalogBootstrap* bootstrap = sources_.bootstrap ? sources_.bootstrap() : nullptr) {
            for (const CategorySummaryDto& c : bootstrap->globalCachedCategories)
              if (c.providerName == provider) categories << c;
          }
        }
        sum(categories);
      },
      failed);
}

// Without a count the previous number stays and listeners are not told. The order matters: a
// listener that rebuilds the menu finds the new count stored and the flag clear, while the start
// time still holds back another recount within the interval.
void LV::finishRecount(const QString& provider, std::optional<qint64> count) {
  if (count) _filteredCountCache[provider] = *count;
  _filteredCountLoading[provider] = false;
  if (count && sources_.notifyCatalog) sources_.notifyCatalog();
}

// The row has no parent, so the caller must place or delete it. A null image leaves the fixed box
// empty, which keeps the text in line with rows that have one.
QWidget* LV::buildRow(QWidget* image, const QString& text, const QColor& color) {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* box = new QWidget(row);
  box->setFixedWidth(50);
  box->setMaximumHeight(50);
  auto* boxLayout = new QHBoxLayout(box);
  boxLayout->setContentsMargins(0, 0, 0, 0);
  if (image) {
    image->setParent(box);
    image->setMaximumSize(50, 50);
    boxLayout->addWidget(image);
  }
  layout->addWidget(box);
  auto* label = new QLabel(text, row);
  label->setObjectName("RowText");
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  QFont font = label->font();
  font.setPixelSize(14);
  label->setFont(font);
  // Two lines at most, cut off rather than faded.
  label->setMaximumHeight(QFontMetrics(font).lineSpacing() * 2);
  label->setStyleSheet(QStringLiteral("color: %1; text-decoration: none;").arg(color.name(QColor::HexArgb)));
  layout->addWidget(label, 1);
  return row;
}

QWidget* LV::getEpgRow(toolkit::WindowContext& context, const catalog::XChannel& channel, const QColor& color) {
  return buildRow(getCachedImage(context, channel.streamIcon, 200, 200), channel.name, color);
}

}  // namespace app
