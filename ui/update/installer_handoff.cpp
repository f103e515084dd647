/*
 * Tells a Debian package from an AppImage by the leading bytes, not by the file's name, gives the
 * extension for each and starts it detached; a file of neither kind gets an empty extension and an
 * error text instead of a start.
 */
#include "update/installer_handoff.h"

#include <QFile>
#include <QProcess>

namespace app {

// The size test comes before at(10), so a shorter head is Unknown and is not read past its end;
// "AI" at bytes 8 and 9 must be followed by 1 or 2.
InstallerKind installerKindOf(const QByteArray& head) {
  // An ar archive whose first member is "debian-binary" (dpkg writes it first).
  if (head.startsWith(QByteArrayLiteral("!<arch>\ndebian-binary"))) return InstallerKind::DebianPackage;
  // An ELF file with the AppImage mark in the identification's padding.
  if (head.size() >= 11 && head.startsWith(QByteArrayLiteral("\x7f" "ELF")) && head.at(8) == 'A' &&
      head.at(9) == 'I' && (head.at(10) == 1 || head.at(10) == 2)) {
    return InstallerKind::AppImage;
  }
  return InstallerKind::Unknown;
}

QString installerExtension(InstallerKind kind) {
  switch (kind) {
    case InstallerKind::DebianPackage:
      return QStringLiteral(".deb");
    case InstallerKind::AppImage:
      return QStringLiteral(".AppImage");
    case InstallerKind::Unknown:
      break;
  }
  return QString();
}

QString handInstallerToDesktop(const QString& path, InstallerKind kind) {
  switch (kind) {
    case InstallerKind::DebianPackage:
      if (!QProcess::startDetached(QString::fromLatin1(kDesktopOpener), {path})) {
        return QStringLiteral("The desktop's opener (%1) could not be started.").arg(kDesktopOpener);
      }
      return QString();
    case InstallerKind::AppImage: {
      QFile file(path);
      // This replaces the whole mode, so group and others lose their access; it must precede the
      // start, which needs the execute bit.
      if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
        return QStringLiteral("The installer could not be made executable: ") + file.errorString();
      }
      if (!QProcess::startDetached(path, {})) return QStringLiteral("The installer could not be started.");
      return QString();
    }
    case InstallerKind::Unknown:
      break;
  }
  return QStringLiteral("The installer is neither a Debian package nor an AppImage.");
}

}  // namespace app
