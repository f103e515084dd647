#pragma once
// The installer download of the update page, on a thread of its own: reads
// the SHA-256 the update site publishes beside the installer, streams the
// installer into the cache folder while hashing it, and only when the two
// agree hands the file to the desktop. A file that does not match is
// deleted and never started.
//
// Both addresses must be https, or http to the loopback (the page's site
// rule already holds; this is the last guard before anything is run); a
// redirect may not leave https, and one from the loopback site may not leave
// its origin. The system's trust store decides; `extraCaCertificates` adds
// to it (a private site's own authority).
//
// Events arrive on the owner's (GUI) thread, in order: `progressed` for
// each step ("DOWNLOADING" with the percentage as it grows, then
// `kInstallingStatus` with "100" once the desktop has the installer), then
// `failed` or nothing, then `ended` always. Deleting the object stops a running download and
// waits for its thread; the owner (the window) does so when it closes.
#include <functional>

#include <QList>
#include <QMap>
#include <QSslCertificate>
#include <QString>
#include <QThread>

#include "update/installer_handoff.h"

namespace app {

inline constexpr const char* kDownloadingStatus = "DOWNLOADING";
inline constexpr const char* kInstallingStatus = "INSTALLING";

struct InstallerDownloadRequest {
  QString installerUrl;
  QString digestUrl;
  QString folder;  // where the installer is kept; made private when missing
  QMap<QString, QString> headers;
  QList<QSslCertificate> extraCaCertificates;
  // An installer of this program is a few hundred megabytes at most; a
  // longer answer is a fault or an attack, and would fill the cache folder.
  qint64 maxBytes = qint64(1) << 30;
  // Runs on the download's thread with the verified file; empty: handed on.
  std::function<QString(const QString& path, InstallerKind kind)> handOn = handInstallerToDesktop;
};

class InstallerDownload : public QThread {
  Q_OBJECT
 public:
  InstallerDownload(InstallerDownloadRequest request, QObject* owner);
  ~InstallerDownload() override;

 signals:
  void progressed(const QString& status, const QString& value);
  void failed(const QString& error);
  void ended();

 protected:
  void run() override;

 private:
  // Empty on success, else the failure's text.
  QString download();

  const InstallerDownloadRequest request_;
};

}  // namespace app
