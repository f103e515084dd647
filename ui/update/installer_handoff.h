#pragma once
// What a verified installer is, read from its first bytes, and how the
// desktop is given it: a Debian package goes to the desktop's opener
// (xdg-open, which hands it to the system's software installer, where the
// user confirms), an AppImage is made executable for its owner and started
// on its own. Nothing else is ever run. Any thread.
#include <QByteArray>
#include <QString>

namespace app {

enum class InstallerKind { Unknown, DebianPackage, AppImage };

// At least the first 16 bytes of the file.
InstallerKind installerKindOf(const QByteArray& head);
// ".deb", ".AppImage"; "" for Unknown.
QString installerExtension(InstallerKind kind);

// The command that opens a file with the desktop's handler for its type.
inline constexpr const char* kDesktopOpener = "xdg-open";

// Starts the handler and does not wait for it. Empty on success, else why
// the installer could not be started.
QString handInstallerToDesktop(const QString& path, InstallerKind kind);

}  // namespace app
