#include "services/stream_failure.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include "utils/logger.h"
#include "zenthra/off_gui.h"

namespace app {

QString StreamFailure::text() const {
  switch (kind) {
    case Kind::unavailable:
      return QStringLiteral("Channel not available (%1)").arg(httpCode);
    case Kind::refused:
      return QStringLiteral("The server refused the connection");
    case Kind::silent:
      return QStringLiteral("No answer from the server");
    case Kind::unknown:
      break;
  }
  return {};
}

StreamFailure classifyStreamAnswer(int httpStatus, bool refused, bool timedOut) {
  StreamFailure failure;
  failure.httpCode = httpStatus;
  if (httpStatus == 404 || httpStatus == 403 || httpStatus == 410) failure.kind = StreamFailure::Kind::unavailable;
  else if (httpStatus == 502 || (httpStatus == 0 && refused)) failure.kind = StreamFailure::Kind::refused;
  else if (httpStatus == 504 || (httpStatus == 0 && timedOut)) failure.kind = StreamFailure::Kind::silent;
  return failure;
}

namespace {

StreamFailure probeBlocking(const QString& url, int timeoutMs) {
  QNetworkAccessManager network;
  QNetworkRequest request{QUrl(url)};
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  // A server that takes the connection and says nothing ends the request.
  request.setTransferTimeout(timeoutMs);
  QNetworkReply* reply = network.get(request);
  QEventLoop loop;
  // The head decides; a stream's bytes are not wanted.
  QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, &QEventLoop::quit);
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  if (!reply->isFinished()) loop.exec();
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  const QNetworkReply::NetworkError error = reply->error();
  const bool refused = error == QNetworkReply::ConnectionRefusedError || error == QNetworkReply::HostNotFoundError ||
                       error == QNetworkReply::RemoteHostClosedError;
  const bool timedOut = error == QNetworkReply::TimeoutError || error == QNetworkReply::OperationCanceledError;
  reply->abort();
  delete reply;
  logI(QStringLiteral("Stream failure probe: status %1%2%3")
           .arg(status)
           .arg(refused ? QStringLiteral(", refused") : QString())
           .arg(timedOut && status == 0 ? QStringLiteral(", no answer") : QString()));
  return classifyStreamAnswer(status, refused, timedOut);
}

}  // namespace

toolkit::Future<StreamFailure> probeStreamFailure(const QString& url, int timeoutMs) {
  const QString scheme = QUrl(url).scheme().toLower();
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
    return toolkit::Future<StreamFailure>::ready(StreamFailure{});
  toolkit::Promise<StreamFailure> answer;
  zenthra::runOffGui([url, timeoutMs] { return probeBlocking(url, timeoutMs); })
      .then(
          nullptr, [answer](const StreamFailure& failure) { answer.complete(failure); },
          [answer](const toolkit::FutureError& error) {
            logW(QStringLiteral("Stream failure probe failed: ") + QString::fromStdString(error.message));
            answer.complete(StreamFailure{});
          });
  return answer.future();
}

}  // namespace app
