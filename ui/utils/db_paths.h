#pragma once
// Where the UI keeps its databases, and the database path functions every
// opener of the native databases uses.
//
// Folders follow the XDG rules: the user's data (the catalogue with its
// favourites, the watch history, the settings) lives under the data folder
// ($XDG_DATA_HOME/Orvel, ~/.local/share/Orvel), what can be fetched again
// (the guide, the HTTP cache) under the cache folder ($XDG_CACHE_HOME/Orvel,
// ~/.cache/Orvel). Never the temporary folder: it is emptied at boot and
// shared by every user. Folders made here are 0700, database files 0600.
//
// The path functions only compute; `ensurePrivateFolder` and
// `ensurePrivateDatabaseFile` touch the file system. All are thread-safe.
#include <functional>
#include <optional>

#include <QString>

namespace app {

// What the path functions read of the key-value preferences: the text
// stored under `key`, or nullopt when there is none.
using PreferenceLookup = std::function<std::optional<QString>(const QString& key)>;

// The data folder ("application-support"): $XDG_DATA_HOME/Orvel.
QString applicationSupportDir();
// The folder of "history.sqlite" ("documents"): the data folder.
QString documentsDir();
// The cache folder: $XDG_CACHE_HOME/Orvel. This is what start-up stores as
// "cache_base_path" on the first run.
QString preferredCacheBasePath();

// The "cache_base_path" preference, or "" when absent. A stored path inside
// the temporary folder (kept by earlier versions) reads as
// `preferredCacheBasePath()`.
QString cacheBasePathFromPrefs(const PreferenceLookup& prefs);
// base/native/catalog_native_v2.sqlite; null for an empty base.
std::optional<QString> nativeContentDbPathFromBase(const QString& base);
// base/native/epg_native_v2.sqlite; null for an empty base.
std::optional<QString> nativeEpgDbPathFromBase(const QString& base);
// base/native/http_cache_v2.sqlite; null for an empty base.
std::optional<QString> nativeHttpCacheDbPathFromBase(const QString& base);
// base/http_cache; null for an empty base.
std::optional<QString> nativeHttpCacheDirFromBase(const QString& base);
// base/vod_cache, the local proxy's movie chunks and HLS segments; null for
// an empty base.
std::optional<QString> vodProxyCacheDirFromBase(const QString& base);
// folder/native/settings_native_v2.sqlite; null for an empty folder.
std::optional<QString> nativeSettingsDbPathFromSupportDir(const QString& supportDir);
// The content database holds the user's favourites, so it lives in the data
// folder: data/native/catalog_native_v2.sqlite. Null while no cache base
// path is stored (start-up has not run yet).
std::optional<QString> nativeContentDbPathFromPrefs(const PreferenceLookup& prefs);
// `nativeEpgDbPathFromBase` of `cacheBasePathFromPrefs`.
std::optional<QString> nativeEpgDbPathFromPrefs(const PreferenceLookup& prefs);

// Creates `folder` and its missing parents; the folders made, and the Orvel
// folders under the data and cache folders, are 0700. True when it exists.
bool ensurePrivateFolder(const QString& folder, QString* error = nullptr);
// The parent folder of `dbPath` as `ensurePrivateFolder`; an existing
// database file (and its -wal/-shm files) is narrowed to 0600.
bool ensurePrivateDatabaseFile(const QString& dbPath, QString* error = nullptr);

}  // namespace app
