/*
 * Keeps the cache and the client in one function-local static, filled together by the open call
 * and handed out as shared owners.
 */
#include "services/http_globals.h"

#include "zenthra/http_client.h"

namespace app {
namespace {

struct Shared {
  std::shared_ptr<zenthra::HttpCache> cache;
  std::shared_ptr<zenthra::HttpClient> client;
};

Shared& shared() {
  static Shared objects;  // process-wide on purpose: one cache file per process
  return objects;
}

}  // namespace

std::shared_ptr<zenthra::HttpCache> globalHttpCache() { return shared().cache; }
std::shared_ptr<zenthra::HttpClient> globalHttpClient() { return shared().client; }

void openGlobalHttpCache(const QString& databasePath, const QString& bodyFolder) {
  if (shared().cache) return;
  auto cache = std::make_shared<zenthra::HttpCache>(databasePath, bodyFolder);
  // The cache is stored last: if building the client raises, it stays null and a later call opens
  // again.
  shared().client = std::make_shared<zenthra::HttpClient>(cache);
  shared().cache = std::move(cache);
}

}  // namespace app
