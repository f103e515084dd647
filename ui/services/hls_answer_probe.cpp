/*
 * Decides whether an HTTP address answers with an HLS playlist. The asynchronous entry point
 * filters the scheme and hands a blocking request to a pool thread, which collects the head of the
 * body and lets the content check judge type and bytes together. A refusal, a timeout and an error
 * status all come back as false, so a caller has one plain answer to act on.
 */
#include "services/hls_answer_probe.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include "utils/logger.h"
#include "zenthra/off_gui.h"

namespace app {
namespace {

constexpr int kProbeTimeoutMs = 5000;
constexpr qint64 kProbeBytes = 1024;
// Enough of the body to hold "#EXTM3U" after a byte order mark and blanks.
constexpr qsizetype kDecidingBytes = 16;

bool probeBlocking(const QString& url, const std::optional<MediaHeaders>& headers) {
  QNetworkAccessManager network;
  QNetworkRequest request{QUrl(url)};
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  // The limit restarts whenever bytes arrive, so it bounds a silent server rather than the whole
  // exchange.
  request.setTransferTimeout(kProbeTimeoutMs);
  request.setRawHeader("Range", "bytes=0-" + QByteArray::number(kProbeBytes - 1));
  if (headers) {
    for (auto it = headers->cbegin(); it != headers->cend(); ++it) request.setRawHeader(it.key().toUtf8(), it.value().toUtf8());
  }
  QNetworkReply* reply = network.get(request);
  QByteArray head;
  QEventLoop loop;
  // A first chunk of 10 bytes keeps the loop waiting; 1,000 more make 1,010, past the 16 needed,
  // and end it.
  QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
    head += reply->read(kProbeBytes - head.size());
    if (head.size() >= kDecidingBytes) loop.quit();
  });
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  // A reply that has already finished will not emit again, so entering the loop for it would hang
  // the worker.
  if (!reply->isFinished()) loop.exec();
  if (head.size() < kDecidingBytes) head += reply->read(kProbeBytes - head.size());
  // With no HTTP answer the attribute is empty and gives 0, which the 2xx test below refuses.
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  const QString type = reply->header(QNetworkRequest::ContentTypeHeader).toString();
  logD(QStringLiteral("HLS probe: status %1, type \"%2\", %3 bytes%4")
           .arg(status)
           .arg(type)
           .arg(head.size())
           .arg(reply->error() == QNetworkReply::NoError ? QString() : QStringLiteral(", ") + reply->errorString()));
  // A file's remaining megabytes are not wanted.
  reply->abort();
  delete reply;
  return status >= 200 && status <= 299 && answerIsHlsPlaylist(type, head);
}

}  // namespace

bool answerIsHlsPlaylist(const QString& contentType, const QByteArray& firstBytes) {
  const QString type = contentType.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
  if (type == QLatin1String("application/vnd.apple.mpegurl") || type == QLatin1String("application/x-mpegurl") ||
      type == QLatin1String("audio/mpegurl") || type == QLatin1String("audio/x-mpegurl")) {
    return true;
  }
  QByteArray text = firstBytes;
  // The mark goes first because trimmed() does not count its bytes as white space and would stop
  // at it.
  if (text.startsWith("\xEF\xBB\xBF")) text.remove(0, 3);
  text = text.trimmed();
  if (!text.startsWith("#EXTM3U")) return false;
  // "#EXTM3U" and nothing more on its line: "#EXTM3UX" is not the tag.
  return text.size() == 7 || QChar::isSpace(static_cast<unsigned char>(text.at(7)));
}

toolkit::Future<bool> probeHlsAnswer(const QString& url, const std::optional<MediaHeaders>& headers) {
  const QUrl parsed(url);
  const QString scheme = parsed.scheme().toLower();
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return toolkit::Future<bool>::ready(false);
  toolkit::Promise<bool> answer;
  // Both outcomes complete the promise, so the returned future does not fail.
  zenthra::runOffGui([url, headers] { return probeBlocking(url, headers); })
      .then(
          nullptr, [answer](const bool& hls) { answer.complete(hls); },
          [answer](const toolkit::FutureError& error) {
            logW(QStringLiteral("HLS probe failed: ") + QString::fromStdString(error.message));
            answer.complete(false);
          });
  return answer.future();
}

}  // namespace app
