#include "rest/rest_client.h"

#include <memory>

#include <QMetaEnum>
#include <QNetworkReply>

namespace toolkit {

QByteArray RestResponse::header(const QByteArray& name) const {
  for (const auto& [key, value] : headers) {
    if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
  }
  return {};
}

bool isTransportError(int network_error) {
  // Qt numbers the socket-level errors below 100; a cancel (our own abort)
  // and a failed TLS handshake are not socket errors.
  const auto error = static_cast<QNetworkReply::NetworkError>(network_error);
  return (error > QNetworkReply::NoError && error < QNetworkReply::ProxyConnectionRefusedError &&
          error != QNetworkReply::OperationCanceledError && error != QNetworkReply::SslHandshakeFailedError) ||
         error == QNetworkReply::UnknownNetworkError;
}

RestClient::RestClient(QNetworkAccessManager& network, Clock& clock, QObject* parent)
    : QObject(parent), network_(network), clock_(clock) {}

Future<RestResponse> RestClient::get(const QUrl& url, Millis timeout, const RestHeaders& headers) {
  return send("GET", url, {}, headers, timeout);
}

Future<RestResponse> RestClient::post(const QUrl& url, const QByteArray& body, const RestHeaders& headers,
                                      Millis timeout) {
  return send("POST", url, body, headers, timeout);
}

Future<RestResponse> RestClient::send(const QByteArray& method, const QUrl& url, const QByteArray& body,
                                      const RestHeaders& headers, Millis timeout) {
  Promise<RestResponse> promise;
  QNetworkRequest request(url);
  for (const auto& [name, value] : headers) request.setRawHeader(name, value);
  // Local answers must never come from a stale cache.
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  // The window's clock only fails the future (a late answer is dropped); Qt
  // ends the transfer itself after as long without progress in real time.
  // Aborts driven by a window clock that ran far ahead of the transfers, poll
  // after poll, left Qt's connections to the host stuck, and every later
  // request to it waited unsent.
  request.setTransferTimeout(int(timeout.count()));
  QNetworkReply* reply = network_.sendCustomRequest(request, method, body);

  auto timed_out = std::make_shared<bool>(false);
  auto timer = std::make_shared<Timer>();
  const auto seconds = timeout.count() / 1000;
  *timer = clock_.start(timeout, [timed_out, promise, seconds] {
    *timed_out = true;
    promise.fail(FutureError{FutureError::Kind::TimedOut, "timed out after " + std::to_string(seconds) + "s"});
  });
  connect(reply, &QNetworkReply::finished, this, [reply, timer, timed_out, promise] {
    timer->cancel();
    reply->deleteLater();
    if (*timed_out) return;
    const auto error = reply->error();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
      const char* name = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error);
      std::string message = name ? name : "network error " + std::to_string(int(error));
      return promise.fail(FutureError{
          isTransportError(error) ? FutureError::Kind::Network : FutureError::Kind::Failed, message});
    }
    RestResponse response;
    response.status = status.toInt();
    response.body = reply->readAll();
    for (const auto& pair : reply->rawHeaderPairs()) response.headers.append(pair);
    promise.complete(std::move(response));
  });
  return promise.future();
}

}  // namespace toolkit
