/*
 * Performs HTTP GETs through the core, with an optional cache whose handle is owned by HttpCache.
 * Both forms of get end in request(), which converts the arguments, makes the blocking call and
 * decodes the JSON answer; HttpClient::get merely moves that work off the GUI thread. A null
 * answer raises ZenthraException, while an answer with fields of the wrong type raises TypeError.
 */
#include "zenthra/http_client.h"

#include <QJsonValue>

#include "zenthra/native_text.h"
#include "zenthra/off_gui.h"
#include "zenthra/zenthra.h"
#include "zenthra/zenthra_exception.h"

namespace zenthra {
namespace {

const VykApi& api() { return Zenthra::bindings().table(); }

HttpResponse request(void* cache, const QString& url, const QMap<QString, QString>& headers, bool useCache) {
  Zenthra::ensureInitialized();
  QJsonObject headerObject;
  for (auto it = headers.begin(); it != headers.end(); ++it) headerObject.insert(it.key(), it.value());
  NativeText nativeUrl(url), nativeHeaders(headerObject);
  char* answer = api().catalog_http_get(cache, nativeUrl.get(), nativeHeaders.get(), useCache,
                                        HttpClient::kTimeoutSeconds);
  if (!answer) throw ZenthraException(QStringLiteral("HTTP GET failed: ") + Zenthra::lastError());
  return HttpResponse::fromJson(decodeObject(*takeHeapText(answer)));
}

}  // namespace

HttpCache::HttpCache(const QString& databasePath, const QString& bodyFolder) {
  Zenthra::ensureInitialized();
  NativeText db(databasePath), folder(bodyFolder);
  handle_ = api().catalog_http_cache_open(db.get(), folder.get());
  // Throwing from the constructor means the destructor does not run, so a null handle is not
  // passed to close.
  if (!handle_) throw ZenthraException(QStringLiteral("Failed to open HttpCache"));
}

HttpCache::~HttpCache() { api().catalog_http_cache_close(handle_); }

void HttpCache::clear() { api().catalog_http_cache_clear(handle_); }

HttpResponse HttpResponse::fromJson(const QJsonObject& json) {
  HttpResponse response;
  const QJsonValue status = json.value("statusCode");
  // toInteger gives 0 for a number that is not whole, so 200 passes while 200.5 is compared with 0
  // and raises. A missing status is no number and raises too.
  if (!status.isDouble() || status.toDouble() != double(status.toInteger())) {
    throw TypeError(QStringLiteral("statusCode is not an integer"));
  }
  response.statusCode = int(status.toInteger());
  const QJsonValue body = json.value("body");
  // A missing or null field keeps the response's default; only a present value of the wrong type
  // raises. The fields below follow the same rule.
  if (!body.isUndefined() && !body.isNull()) {
    if (!body.isString()) throw TypeError(QStringLiteral("body is not a text"));
    response.body = body.toString();
  }
  const QJsonValue error = json.value("error");
  if (!error.isUndefined() && !error.isNull()) {
    if (!error.isString()) throw TypeError(QStringLiteral("error is not a text"));
    // An empty error text counts as no error, so the field stays at its default.
    if (!error.toString().isEmpty()) response.error = error.toString();
  }
  const QJsonValue hit = json.value("cacheHit");
  if (!hit.isUndefined() && !hit.isNull()) {
    if (!hit.isBool()) throw TypeError(QStringLiteral("cacheHit is not a boolean"));
    response.cacheHit = hit.toBool();
  }
  // headers and filePath are only checked for their type; their values are not copied into the
  // response.
  const QJsonValue headers = json.value("headers");
  if (!headers.isUndefined() && !headers.isNull() && !headers.isObject()) {
    throw TypeError(QStringLiteral("headers is not a map"));
  }
  const QJsonValue filePath = json.value("filePath");
  if (!filePath.isUndefined() && !filePath.isNull() && !filePath.isString()) {
    throw TypeError(QStringLiteral("filePath is not a text"));
  }
  return response;
}

toolkit::Future<HttpResponse> HttpClient::get(const QString& url, const QMap<QString, QString>& headers,
                                              bool useCache) const {
  // The job holds its own copies of the cache pointer and the arguments, so it does not refer to
  // this client while it runs.
  return runOffGui([cache = cache_, url, headers, useCache] {
    return request(cache ? cache->handle() : nullptr, url, headers, useCache);
  });
}

HttpResponse HttpClient::getBlocking(const QString& url, const QMap<QString, QString>& headers, bool useCache) const {
  return request(cache_ ? cache_->handle() : nullptr, url, headers, useCache);
}

}  // namespace zenthra
