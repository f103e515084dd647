#include "services/stream_failure.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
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
  // The head decides; a stream's bytes are not wanted. A redirect's head is
  // not the answer: the request goes on to where it points.
  QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, [reply, &loop] {
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status < 300 || status > 399) loop.quit();
  });
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  // The whole probe, redirects included, waits no longer than its time-out:
  // a redirected request does not keep the transfer time-out.
  QTimer deadline;
  deadline.setSingleShot(true);
  QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
  deadline.start(timeoutMs);
  if (!reply->isFinished()) loop.exec();
  const bool expired = !deadline.isActive();
  int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  // A redirect that led nowhere has no answer of its own: the error says why.
  if (status >= 300 && status <= 399) status = 0;
  const QNetworkReply::NetworkError error = reply->error();
  const bool refused = error == QNetworkReply::ConnectionRefusedError || error == QNetworkReply::HostNotFoundError ||
                       error == QNetworkReply::RemoteHostClosedError;
  const bool timedOut =
      expired || error == QNetworkReply::TimeoutError || error == QNetworkReply::OperationCanceledError;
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
