/*
 * Computes where the databases and caches live and makes their folders and files private. The XDG
 * variables, or the home folder without them, give the data and cache folders, and the path
 * functions append fixed names to a base. The functions that take preferences resolve the stored
 * base path first. ensurePrivateDatabaseFile takes a finished path, makes its parent through
 * ensurePrivateFolder and then narrows the files that already exist.
 */
#include "utils/db_paths.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace app {
namespace {

const QString kAppFolder = QStringLiteral("Orvel");
const QString kNative = QStringLiteral("native");

QString xdgFolder(const char* variable, const char* fallbackUnderHome) {
  const QString configured = qEnvironmentVariable(variable);
  // Relative values are invalid by the XDG rules and are ignored.
  if (!configured.isEmpty() && QDir::isAbsolutePath(configured)) return QDir::cleanPath(configured);
  return QDir::cleanPath(QDir::homePath() + QLatin1Char('/') + QLatin1String(fallbackUnderHome));
}

// A separator is added only where one is missing, so "/a" and "/a/" both give "/a/native/x" for
// the parts "native" and "x".
std::optional<QString> joinUnder(const QString& base, std::initializer_list<QString> parts) {
  if (base.isEmpty()) return std::nullopt;
  QString path = base;
  for (const QString& part : parts) {
    if (!path.endsWith(QDir::separator())) path += QDir::separator();
    path += part;
  }
  return path;
}

// The prefix compared ends in a slash: with "/tmp" as the temporary folder, "/tmp/orvel" is inside
// and "/tmpx/orvel" is not. Without the test for an empty folder the prefix would be "/" alone and
// match every absolute path.
bool isInsideTemporaryFolder(const QString& path) {
  const QString temp = QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::TempLocation));
  const QString cleaned = QDir::cleanPath(path);
  return !temp.isEmpty() && temp != QStringLiteral("/") &&
         (cleaned == temp || cleaned.startsWith(temp + QLatin1Char('/')));
}

// The folders above the two Orvel folders, such as ~/.cache, are shared with other programs and do
// not count as own.
bool isOwnFolder(const QString& folder) {
  const QString cleaned = QDir::cleanPath(folder);
  return cleaned == applicationSupportDir() || cleaned == preferredCacheBasePath() ||
         cleaned.startsWith(applicationSupportDir() + QLatin1Char('/')) ||
         cleaned.startsWith(preferredCacheBasePath() + QLatin1Char('/'));
}

}  // namespace

QString applicationSupportDir() { return xdgFolder("XDG_DATA_HOME", ".local/share") + QLatin1Char('/') + kAppFolder; }

QString documentsDir() { return applicationSupportDir(); }

QString preferredCacheBasePath() { return xdgFolder("XDG_CACHE_HOME", ".cache") + QLatin1Char('/') + kAppFolder; }

// An unset lookup counts as no stored value, and a blank stored text is returned as it is.
QString cacheBasePathFromPrefs(const PreferenceLookup& prefs) {
  const std::optional<QString> stored = prefs ? prefs(QStringLiteral("cache_base_path")) : std::nullopt;
  if (!stored) return QString();
  if (!stored->trimmed().isEmpty() && isInsideTemporaryFolder(*stored)) return preferredCacheBasePath();
  return *stored;
}

std::optional<QString> nativeContentDbPathFromBase(const QString& base) {
  return joinUnder(base, {kNative, QStringLiteral("catalog_native_v2.sqlite")});
}

std::optional<QString> nativeEpgDbPathFromBase(const QString& base) {
  return joinUnder(base, {kNative, QStringLiteral("epg_native_v2.sqlite")});
}

std::optional<QString> nativeHttpCacheDbPathFromBase(const QString& base) {
  return joinUnder(base, {kNative, QStringLiteral("http_cache_v2.sqlite")});
}

std::optional<QString> nativeHttpCacheDirFromBase(const QString& base) {
  return joinUnder(base, {QStringLiteral("http_cache")});
}

std::optional<QString> vodProxyCacheDirFromBase(const QString& base) {
  return joinUnder(base, {QStringLiteral("vod_cache")});
}

std::optional<QString> nativeSettingsDbPathFromSupportDir(const QString& supportDir) {
  return joinUnder(supportDir, {kNative, QStringLiteral("settings_native_v2.sqlite")});
}

// The stored base serves only as the sign that start-up has run; its value does not enter the
// path.
std::optional<QString> nativeContentDbPathFromPrefs(const PreferenceLookup& prefs) {
  if (cacheBasePathFromPrefs(prefs).isEmpty()) return std::nullopt;
  return nativeContentDbPathFromBase(applicationSupportDir());
}

std::optional<QString> nativeEpgDbPathFromPrefs(const PreferenceLookup& prefs) {
  return nativeEpgDbPathFromBase(cacheBasePathFromPrefs(prefs));
}

bool ensurePrivateFolder(const QString& folder, QString* error) {
  if (folder.isEmpty()) {
    if (error) *error = QStringLiteral("empty folder path");
    return false;
  }
  const QString cleaned = QDir::cleanPath(QDir(folder).absolutePath());
  // Walk down from the root so each folder this call makes is 0700 from
  // the moment it exists.
  const QStringList parts = cleaned.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  QString path;
  for (const QString& part : parts) {
    path += QLatin1Char('/') + part;
    const QByteArray native = QFile::encodeName(path);
    // An existing component gives EEXIST and is passed over with its mode unchanged; other
    // failures, such as ENOTDIR below a regular file, end the walk.
    if (::mkdir(native.constData(), 0700) == 0) continue;
    if (errno != EEXIST) {
      if (error) *error = QString::fromLocal8Bit(std::strerror(errno)) + QStringLiteral(": ") + path;
      return false;
    }
  }
  // A regular file as the last component also gives EEXIST above, so the type has to be checked
  // here.
  if (!QFileInfo(cleaned).isDir()) {
    if (error) *error = QStringLiteral("not a folder: ") + cleaned;
    return false;
  }
  // From data/Orvel/native the loop narrows native, then Orvel, and stops at data, which is not an
  // own folder. Folders elsewhere that already existed keep their mode.
  if (isOwnFolder(cleaned)) {
    // Earlier versions made these with the default mode.
    for (QString own = cleaned; isOwnFolder(own) && own.size() > 1; own = QFileInfo(own).path()) {
      ::chmod(QFile::encodeName(own).constData(), 0700);
    }
  }
  return true;
}

bool ensurePrivateDatabaseFile(const QString& dbPath, QString* error) {
  if (!ensurePrivateFolder(QFileInfo(dbPath).absolutePath(), error)) return false;
  // SQLite's write-ahead log and rollback journal hold database pages, so they need the same mode
  // as the database itself.
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    const QByteArray native = QFile::encodeName(dbPath + QLatin1String(suffix));
    struct stat info {};
    // lstat does not follow links, so a symbolic link is no regular file here and is left alone. A
    // mode of 0644 has the bits 0044 for group and others and becomes 0600; a missing file is
    // skipped, not created.
    if (::lstat(native.constData(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 0077) != 0) {
      ::chmod(native.constData(), 0600);
    }
  }
  return true;
}

}  // namespace app
