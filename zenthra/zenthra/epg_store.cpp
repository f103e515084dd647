/*
 * Wraps the core's guide database: each method passes the handle from StoreFacade and its
 * converted arguments to one table entry. The ingest and insert methods turn a non-zero status
 * into a ZenthraException, while prune and runRetentionPolicy hand the core's number back for the
 * caller to judge.
 */
#include "zenthra/epg_store.h"

#include "zenthra/content_store.h"
#include "zenthra/native_text.h"
#include "zenthra/zenthra.h"

namespace zenthra {
namespace {
const VykApi& api() { return Zenthra::bindings().table(); }
}  // namespace

// Integer division drops the fraction toward zero: 1999 ms gives 1, and -1500 ms gives -1, not -2.
int64_t epochSeconds(const QDateTime& time) { return time.toMSecsSinceEpoch() / 1000; }

EpgStore::EpgStore(const QString& path)
    : StoreFacade((Zenthra::ensureInitialized(),
               openStoreHandle(api().catalog_epg_open, path, QStringLiteral("Failed to open EPG database: "))),
              QStringLiteral("EpgStore has been closed"), [](void* h) { api().catalog_epg_close(h); }) {}

void EpgStore::ingestXmltvFile(const QString& path, int32_t hoursBack, int32_t hoursForward, bool clearExisting) {
  void* h = handle();
  NativeText p(path);
  if (api().catalog_epg_ingest_xmltv_file(h, p.get(), hoursBack, hoursForward, clearExisting) != 0) {
    throw ZenthraException(QStringLiteral("Failed to ingest XMLTV file: ") + path);
  }
}

void EpgStore::ingestXmltvUrl(const QString& url, bool clearExisting, int32_t hoursBack, int32_t hoursForward) {
  void* h = handle();
  NativeText u(url);
  if (api().catalog_epg_ingest_xmltv_url(h, u.get(), hoursBack, hoursForward, clearExisting) != 0) {
    throw ZenthraException(QStringLiteral("Failed to ingest XMLTV from URL: ") + url);
  }
}

void EpgStore::insertEvent(const QString& channelId, const QDateTime& start, const QDateTime& end,
                           const QString& title, const std::optional<QString>& description) {
  void* h = handle();
  // An absent description is a different argument from an empty one, as the optional is converted
  // directly.
  NativeText c(channelId), t(title), d(description);
  if (api().catalog_epg_insert_event(h, c.get(), epochSeconds(start), epochSeconds(end), t.get(), d.get()) != 0) {
    throw ZenthraException(QStringLiteral("Failed to insert EPG event: ") + Zenthra::lastError());
  }
}

int32_t EpgStore::prune(int64_t cutoffSeconds) { return api().catalog_epg_prune(handle(), cutoffSeconds); }

int32_t EpgStore::runRetentionPolicy(const ContentStore& content, int32_t pastHours, int32_t futureHours) {
  void* h = handle();
  // The content handle goes first here, before this store's own. Both are void pointers, so the
  // compiler would accept them swapped.
  return api().catalog_epg_run_retention_policy(content.handle(), h, pastHours, futureHours);
}

void EpgStore::vacuum() { api().catalog_epg_vacuum(handle()); }

QJsonObject EpgStore::getMeta() {
  char* meta = api().catalog_epg_get_meta(handle());
  // Null has to be ruled out here, because the optional from takeHeapText is dereferenced below
  // without a check.
  if (!meta) throw ZenthraException(QStringLiteral("EPG meta query failed: ") + Zenthra::lastError());
  return decodeObject(*takeHeapText(meta));
}

}  // namespace zenthra
