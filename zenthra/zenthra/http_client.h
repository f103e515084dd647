#pragma once
// HTTP GET through the core's HTTP client and its cache.
//
// HttpCache owns one native cache handle; it is kept for the life of the
// program by its users and closed when the object goes. HttpClient::get runs
// the request on a worker thread (the core waits up to 60 seconds inside the
// call) and delivers the HttpResponse on the GUI thread; the request keeps the
// cache alive until it ends.
#include <memory>
#include <optional>

#include <QJsonObject>
#include <QMap>
#include <QString>

#include "future/future.h"

namespace zenthra {

class HttpCache {
 public:
  // Raises ZenthraException "Failed to open HttpCache".
  HttpCache(const QString& databasePath, const QString& bodyFolder);
  ~HttpCache();
  HttpCache(const HttpCache&) = delete;
  HttpCache& operator=(const HttpCache&) = delete;

  void* handle() const { return handle_; }
  void clear();

 private:
  void* handle_;
};

struct HttpResponse {
  int statusCode = 0;
  QString body;
  std::optional<QString> error;
  bool cacheHit = false;

  // A usable body: a 2xx answer, or a 304 that the cache answered with the
  // stored body (the core keeps the revalidation's status).
  bool succeeded() const { return (statusCode >= 200 && statusCode <= 299) || (statusCode == 304 && cacheHit); }

  // Raises TypeError for fields of the wrong kind.
  static HttpResponse fromJson(const QJsonObject& json);
};

class HttpClient {
 public:
  static constexpr uint32_t kTimeoutSeconds = 60;

  explicit HttpClient(std::shared_ptr<HttpCache> cache = nullptr) : cache_(std::move(cache)) {}

  // Fails with "HTTP GET failed: <last error>" when the core has no answer.
  toolkit::Future<HttpResponse> get(const QString& url, const QMap<QString, QString>& headers = {},
                                    bool useCache = true) const;
  // The same request on the calling thread, for code already off the GUI thread.
  HttpResponse getBlocking(const QString& url, const QMap<QString, QString>& headers = {}, bool useCache = true) const;

 private:
  std::shared_ptr<HttpCache> cache_;
};

}  // namespace zenthra
