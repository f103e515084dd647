/*
 * Sends one GET per probe and settles a promise with the elapsed time or with nothing. The clock's
 * timer does not settle the promise itself: it sets a flag and aborts the reply, so the finished
 * handler is the one place where a started probe ends. Closing aborts the replies still in flight,
 * which takes them through that same handler.
 */
#include "plex/plex_connection_prober.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include "plex/plex_debug.h"
#include "utils/plex_address.h"

namespace app {

HttpConnectionProber::HttpConnectionProber(toolkit::Clock& clock)
    : clock_(clock), network_(std::make_unique<QNetworkAccessManager>()) {}

HttpConnectionProber::~HttpConnectionProber() { close(); }

void HttpConnectionProber::close() {
  if (closed_) return;
  // Set before the aborts, because abort emits finished at once: a probe started from one of those
  // handlers must already be refused.
  closed_ = true;
  // Deleting the manager aborts its replies; their handlers see the abort.
  for (QNetworkReply* reply : network_->findChildren<QNetworkReply*>()) reply->abort();
  network_.reset();
}

plex::Future<std::optional<int64_t>> HttpConnectionProber::probe(const plex::PlexConnection& connection,
                                                                 const std::optional<QString>& token) {
  using Result = std::optional<int64_t>;
  if (closed_) return plex::Future<Result>::ready(std::nullopt);
  const QString uri = connection.uriText();
  QNetworkRequest request(QUrl(uri + QStringLiteral("/identity")));
  request.setRawHeader("Accept", "application/json");
  if (token && !token->isEmpty() && plex::mayCarryToken(connection.uri)) {
    request.setRawHeader("X-Plex-Token", token->toUtf8());
  }
  // A redirect is not followed. It ends as a status other than 200, so it yields no time, and the
  // token header is not carried on to another address.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  const toolkit::Millis started = clock_.now();
  QPointer<QNetworkReply> reply = network_->get(request);
  plex::Promise<Result> promise;
  auto timer = std::make_shared<toolkit::Timer>();
  // An abort looks like any other network error in the reply, so this flag tells a time-out apart
  // from it.
  auto timedOut = std::make_shared<bool>(false);
  *timer = clock_.start(kTimeout, [reply, timedOut] {
    *timedOut = true;
    if (reply) reply->abort();
  });
  QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply, promise, timer, timedOut, started, uri] {
    timer->cancel();
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (*timedOut) {
      plexDebug(QStringLiteral("[PlexService] Connection test failed: ") + uri + QStringLiteral(" - timed out"));
      promise.complete(std::nullopt);
    } else if (reply->error() != QNetworkReply::NoError && status == 0) {
      plexDebug(QStringLiteral("[PlexService] Connection test failed: ") + uri + QStringLiteral(" - ") +
                reply->errorString());
      promise.complete(std::nullopt);
    } else if (status == 200) {
      const int64_t elapsed = (clock_.now() - started).count();
      plexDebug(QStringLiteral("[PlexService] Connection test: %1 -> %2ms").arg(uri).arg(elapsed));
      promise.complete(elapsed);
    } else {
      promise.complete(std::nullopt);
    }
  });
  return promise.future();
}

}  // namespace app
