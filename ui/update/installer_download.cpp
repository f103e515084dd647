/*
 * Downloads the published SHA-256 and then the installer on a thread of its own, and gives the
 * installer its final name only when the received bytes match that digest and their start shows a
 * known kind. `download()` does the work and returns an error text, empty for success; `run()`
 * turns it into signals, with `ended` following in either case. Each transfer waits in a local
 * event loop that a stop request ends by aborting the reply. Failures after the part file is
 * opened remove it.
 */
#include "update/installer_download.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QSslConfiguration>
#include <QTimer>
#include <QLocale>
#include <QUrl>

#include "update/update_build_time.h"
#include "utils/db_paths.h"

namespace app {

namespace {

// No byte for this long ends a transfer; a slow but moving one goes on.
constexpr int kStallTimeoutMs = 30000;
// A digest file is one line; anything longer is not one.
constexpr qint64 kDigestMaxBytes = 4096;
// Enough of the installer's start to tell its kind.
constexpr qsizetype kHeadBytes = 64;

QNetworkRequest requestFor(const QString& url, const InstallerDownloadRequest& request) {
  QNetworkRequest r{QUrl(url)};
  for (auto it = request.headers.cbegin(); it != request.headers.cend(); ++it) {
    r.setRawHeader(it.key().toUtf8(), it.value().toUtf8());
  }
  // From https a redirect may go to any https address; from the loopback
  // http site only to the same origin, so it never reaches the network.
  r.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QUrl(url).scheme() == QLatin1String("https")
                                                               ? QNetworkRequest::NoLessSafeRedirectPolicy
                                                               : QNetworkRequest::SameOriginRedirectPolicy);
  // Also makes caches along the way revalidate, so that an old digest is not paired with a newer
  // installer.
  r.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  r.setTransferTimeout(kStallTimeoutMs);
  if (!request.extraCaCertificates.isEmpty()) {
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // Added to the default authorities, not put in their place, so publicly signed sites still
    // work.
    tls.addCaCertificates(request.extraCaCertificates);
    r.setSslConfiguration(tls);
  }
  return r;
}

// Runs this thread's loop until the reply ends; a stop request of the
// thread aborts the reply.
void waitFor(QNetworkReply* reply) {
  // A reply that has already finished will not emit `finished` again, and the loop below would
  // never quit.
  if (reply->isFinished()) return;
  QEventLoop loop;
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  // `requestInterruption()` only sets a flag and wakes no event loop, so the flag is polled every
  // 100 ms. The abort makes the reply emit `finished`, which ends the loop.
  QTimer poll;
  poll.setInterval(100);
  QObject::connect(&poll, &QTimer::timeout, reply, [reply] {
    if (QThread::currentThread()->isInterruptionRequested()) reply->abort();
  });
  poll.start();
  loop.exec();
}

// Empty for a whole 2xx answer.
QString replyFailure(QNetworkReply* reply) {
  // Comes first because a stop aborts the reply, which would otherwise be reported as a network
  // error.
  if (QThread::currentThread()->isInterruptionRequested()) return QStringLiteral("The download was stopped.");
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (reply->error() != QNetworkReply::NoError) {
    // The status is 0 when no HTTP answer arrived, and then only Qt's text is given; a 404 has its
    // number put in front.
    return status > 0 ? QString::number(status) + ' ' + reply->errorString() : reply->errorString();
  }
  if (status < 200 || status > 299) return QStringLiteral("HTTP status ") + QString::number(status);
  return QString();
}

// The first word of the file (the sha256sum form "<hex>  <name>" too).
std::optional<QByteArray> digestFrom(const QByteArray& text) {
  // An upper-case digest followed by two spaces and a name is cut at the first space and lowered.
  // Empty text leaves an empty word, which the length check refuses.
  const QByteArray word = text.trimmed().split(' ').value(0).split('\t').value(0).trimmed().toLower();
  if (word.size() != 64) return std::nullopt;
  for (char c : word) {
    // `fromHex` skips characters that are not hex digits instead of failing, so they must be
    // refused here. The 64 digits become 32 raw bytes, the form `hash.result()` has.
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  }
  return QByteArray::fromHex(word);
}

}  // namespace

InstallerDownload::InstallerDownload(InstallerDownloadRequest request, QObject* owner)
    : QThread(owner), request_(std::move(request)) {}

// The thread uses `request_`, so it has to end before the members go. This blocks until `run()`
// returns, including a `handOn` call in progress.
InstallerDownload::~InstallerDownload() {
  requestInterruption();
  wait();
}

void InstallerDownload::run() {
  const QString error = download();
  if (!error.isEmpty()) emit failed(error);
  emit ended();
}

QString InstallerDownload::download() {
  if (!isAllowedUpdateAddress(QUrl(request_.installerUrl)) || !isAllowedUpdateAddress(QUrl(request_.digestUrl))) {
    return QStringLiteral("The installer must come from an https address.");
  }
  QString folderError;
  if (!ensurePrivateFolder(request_.folder, &folderError)) {
    return QStringLiteral("The update folder could not be made: ") + folderError;
  }
  // Made here and not as a member: the `QThread` object belongs to its creator's thread, while the
  // manager and its replies need the loop of this one.
  QNetworkAccessManager network;

  std::optional<QByteArray> expected;
  {
    std::unique_ptr<QNetworkReply> reply(network.get(requestFor(request_.digestUrl, request_)));
    QByteArray text;
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), [&text, r = reply.get()] {
      text += r->readAll();
      // Stops an overlong answer while it is still arriving. `text` stays above the limit, which
      // the check after the wait relies on.
      if (text.size() > kDigestMaxBytes) r->abort();
    });
    waitFor(reply.get());
    text += reply->readAll();
    // Tested before `replyFailure()`, since the abort above leaves an error on the reply that
    // would hide the real reason.
    if (text.size() > kDigestMaxBytes) return QStringLiteral("The installer's SHA-256 file is too long.");
    const QString failure = replyFailure(reply.get());
    if (!failure.isEmpty()) return QStringLiteral("The installer's SHA-256 could not be read: ") + failure;
    expected = digestFrom(text);
    if (!expected) return QStringLiteral("The update site's SHA-256 for the installer is not readable.");
  }

  // A name of its own: two windows' downloads must never write one file,
  // or the bytes on disk would be neither of the two that were verified.
  const QString partPath = QDir(request_.folder).filePath(
      QStringLiteral("installer-%1.part").arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0')));
  QFile part(partPath);
  if (!part.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    return QStringLiteral("The installer could not be saved: ") + part.errorString();
  }
  QCryptographicHash hash(QCryptographicHash::Sha256);
  QByteArray head;
  QString writeError;
  QString tooLarge;
  qint64 written = 0;
  // Matches no real percentage, so the first `progress(0, 0)` is always emitted.
  int shownPercent = -1;
  auto progress = [this, &shownPercent](qint64 received, qint64 total) {
    // An unknown total comes as -1 and shows 0 percent; 50 of 200 bytes gives 25. Equal
    // percentages in a row are sent once.
    const int percent = total > 0 ? static_cast<int>(std::clamp<qint64>(received * 100 / total, 0, 100)) : 0;
    if (percent == shownPercent) return;
    shownPercent = percent;
    emit progressed(QString::fromLatin1(kDownloadingStatus), QString::number(percent));
  };
  progress(0, 0);
  {
    std::unique_ptr<QNetworkReply> reply(network.get(requestFor(request_.installerUrl, request_)));
    // Runs for each arrival and once more after the wait for any bytes left over. Once a failure
    // is noted it does nothing, so the first reason is kept.
    auto take = [&, r = reply.get()] {
      const QByteArray bytes = r->readAll();
      if (bytes.isEmpty() || !writeError.isEmpty() || !tooLarge.isEmpty()) return;
      written += bytes.size();
      // Counted before writing, so the block that crosses the limit never goes to the file.
      // Exactly `maxBytes` is still accepted.
      if (written > request_.maxBytes) {
        tooLarge = QStringLiteral("it is larger than ") +
                   QLocale::c().formattedDataSize(request_.maxBytes, 0, QLocale::DataSizeTraditionalFormat);
        r->abort();
        return;
      }
      // The start may arrive in pieces: after a first block of 40 bytes, the next one adds at most
      // 24 to reach 64.
      if (head.size() < kHeadBytes) head += bytes.left(kHeadBytes - head.size());
      hash.addData(bytes);
      if (part.write(bytes) != bytes.size()) {
        writeError = part.errorString();
        r->abort();
      }
    };
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), take);
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, reply.get(), progress);
    waitFor(reply.get());
    take();
    part.close();
    // A size or write failure aborted the reply itself, so those reasons go before the reply's own
    // error.
    QString failure = !tooLarge.isEmpty() ? tooLarge : writeError.isEmpty() ? replyFailure(reply.get()) : QString();
    if (!writeError.isEmpty() || !failure.isEmpty()) {
      part.remove();
      return writeError.isEmpty() ? QStringLiteral("The installer could not be downloaded: ") + failure
                                  : QStringLiteral("The installer could not be saved: ") + writeError;
    }
  }
  if (hash.result() != *expected) {
    part.remove();
    return QStringLiteral("The downloaded installer does not match the SHA-256 the update site publishes.");
  }
  // Judged from the first bytes received, not from the address or a file name; the kind also
  // chooses the extension below.
  const InstallerKind kind = installerKindOf(head);
  if (kind == InstallerKind::Unknown) {
    part.remove();
    return QStringLiteral("The installer is neither a Debian package nor an AppImage.");
  }
  const QString path = QDir(request_.folder).filePath(QStringLiteral("orvel-update") + installerExtension(kind));
  // Replaces an earlier installer in one step: the path always names a
  // whole, verified file.
  if (::rename(QFile::encodeName(partPath).constData(), QFile::encodeName(path).constData()) != 0) {
    // Read before `part.remove()`, which may change `errno`.
    const QString why = QString::fromLocal8Bit(std::strerror(errno));
    part.remove();
    return QStringLiteral("The installer could not be saved: ") + why;
  }
  // Gives 100 percent even when the total was unknown and the display had stayed at 0; if 100 was
  // already shown, nothing is sent.
  progress(1, 1);
  // Called on this thread, after the file has its final name. A text it returns counts as the
  // download's failure, but the file stays in the folder.
  const QString handOff = request_.handOn ? request_.handOn(path, kind) : QString();
  if (!handOff.isEmpty()) return handOff;
  emit progressed(QString::fromLatin1(kInstallingStatus), QStringLiteral("100"));
  return QString();
}

}  // namespace app
