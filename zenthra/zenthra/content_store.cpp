/*
 * Forwards each store operation to one entry of the core's function table, together with the
 * handle held by the StoreFacade base. Text and JSON arguments become NativeText locals that live
 * until the call has returned, and what the core returns as text or JSON passes through the take
 * helpers into Qt values. The constructor opens the handle and gives the base the matching close
 * function, so the methods here only have to ask for handle() on each call.
 */
#include "zenthra/content_store.h"

#include "zenthra/epg_store.h"
#include "zenthra/native_text.h"
#include "zenthra/zenthra.h"

namespace zenthra {
namespace {
const VykApi& api() { return Zenthra::bindings().table(); }
const QString kNoSeries;  // favourites made here are never of a series
}  // namespace

// The comma operator runs ensureInitialized before the open, which already needs the table. This
// cannot move into the constructor body, because the base is built from the opened handle first.
// If the open throws, the base does not exist yet and its close function is not run.
ContentStore::ContentStore(const QString& path)
    : StoreFacade((Zenthra::ensureInitialized(),
               openStoreHandle(api().catalog_content_open, path, QStringLiteral("Failed to open Content database: "))),
              QStringLiteral("ContentStore has been closed"), [](void* h) { api().catalog_content_close(h); }) {}

int64_t ContentStore::getProviderId(const QString& name) {
  // The handle is taken before the text is converted, so a closed store raises before any other
  // work. The methods below keep this order.
  void* h = handle();
  NativeText n(name);
  return api().catalog_content_get_provider_id(h, n.get());
}

QJsonArray ContentStore::listProviders() { return takeArrayOrEmpty(api().catalog_content_list_providers(handle())); }

void ContentStore::syncProviders(const QJsonArray& providers) {
  void* h = handle();
  NativeText json(providers);
  api().catalog_content_sync_providers(h, json.get());
}

void ContentStore::pruneProvider(int64_t providerId) { api().catalog_content_prune_provider(handle(), providerId); }

std::optional<QString> ContentStore::findSeriesIdByName(int64_t providerId, const QString& name) {
  void* h = handle();
  NativeText n(name);
  // The optional is passed on as it comes, so callers must handle an absent id.
  return takeHeapText(api().catalog_content_find_series_id_by_name(h, providerId, n.get()));
}

void ContentStore::addFavorite(int64_t providerId, const QString& type, int64_t streamId, const QString& name,
                               const QString& logo) {
  void* h = handle();
  // removeFavorite and isFavorite pass the same kNoSeries, so all three give the core the same
  // series value for a favourite. Change them together.
  NativeText t(type), s(kNoSeries), n(name), l(logo);
  api().catalog_content_add_favorite(h, providerId, t.get(), streamId, s.get(), n.get(), l.get());
}

void ContentStore::removeFavorite(int64_t providerId, int64_t streamId, const QString& type) {
  void* h = handle();
  NativeText t(type), s(kNoSeries);
  api().catalog_content_remove_favorite(h, providerId, t.get(), streamId, s.get());
}

bool ContentStore::isFavorite(int64_t providerId, int64_t streamId, const QString& type) {
  void* h = handle();
  NativeText t(type), s(kNoSeries);
  return api().catalog_content_is_favorite(h, providerId, t.get(), streamId, s.get());
}

QJsonArray ContentStore::getFavorites(const QString& type) {
  void* h = handle();
  NativeText t(type);
  return takeArrayOrEmpty(api().catalog_content_get_favorites_json(h, t.get()));
}

void ContentStore::setCategoryHidden(int64_t providerId, const QString& type, const QString& name, bool hidden) {
  void* h = handle();
  NativeText t(type), n(name);
  api().catalog_content_set_category_hidden(h, providerId, t.get(), n.get(), hidden);
}

// Items are addressed by table name and stream id, whereas the category setters use a type and a
// name.
void ContentStore::setItemHidden(const QString& table, int64_t providerId, int64_t streamId, bool hidden) {
  void* h = handle();
  NativeText t(table);
  api().catalog_content_set_item_hidden(h, t.get(), providerId, streamId, hidden);
}

void ContentStore::setCategoryAdult(int64_t providerId, const QString& type, const QString& name, bool isAdult) {
  void* h = handle();
  NativeText t(type), n(name);
  api().catalog_content_set_category_adult(h, providerId, t.get(), n.get(), isAdult);
}

void ContentStore::setItemAdult(const QString& table, int64_t providerId, int64_t streamId, bool isAdult) {
  void* h = handle();
  NativeText t(table);
  api().catalog_content_set_item_adult(h, t.get(), providerId, streamId, isAdult);
}

void ContentStore::setMetadata(const QString& key, const QString& value) {
  void* h = handle();
  NativeText k(key), v(value);
  api().catalog_content_set_metadata(h, k.get(), v.get());
}

void ContentStore::setAdultRegex(const QString& pattern) {
  void* h = handle();
  NativeText p(pattern);
  api().catalog_content_set_adult_regex(h, p.get());
}

void ContentStore::setProviderFilterAdult(int64_t providerId, bool filterAdult) {
  api().catalog_content_set_provider_filter_adult(handle(), providerId, filterAdult);
}

void ContentStore::resetAllHiddenFlags() { api().catalog_content_reset_all_hidden_flags(handle()); }

QJsonObject ContentStore::getEpgDataCoverage(const EpgStore& epg) {
  void* h = handle();
  // One core call reads from two stores, so both must be open. This store's handle is asked for
  // first, so if both are closed the error names ContentStore.
  return takeObjectOrEmpty(api().catalog_content_get_epg_data_coverage(h, epg.handle()));
}

QJsonArray ContentStore::executeQuery(const QString& sql) {
  void* h = handle();
  NativeText q(sql);
  return takeArrayOrEmpty(api().catalog_content_execute_query(h, q.get()));
}

}  // namespace zenthra
