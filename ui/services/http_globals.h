#pragma once
// The process's shared HTTP objects over the core: the HTTP cache opened at
// start-up and a client over it, for screens that fetch through the core.
// Opened by the first window's start-up; later windows reuse them. Null
// until then. GUI-thread only.
#include <memory>

#include <QString>

namespace zenthra {
class HttpCache;
class HttpClient;
}  // namespace zenthra

namespace app {

std::shared_ptr<zenthra::HttpCache> globalHttpCache();
std::shared_ptr<zenthra::HttpClient> globalHttpClient();
// Opens both unless open; raises the cache's ZenthraException on failure.
void openGlobalHttpCache(const QString& databasePath, const QString& bodyFolder);

}  // namespace app
