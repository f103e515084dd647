#pragma once
// Physical deletion of cache files: every regular file below the given
// folders (the folders themselves stay), counted as it goes. Missing folders
// count as empty; files that cannot be removed are left and not counted, and
// so is a cache body a running transfer is still writing (a recent
// "<name>.XXXXXX.tmp").
// Blocking: run it off the GUI thread. Any thread.
#include <QStringList>

#include "drawer/drawer_environment.h"

namespace app {

CacheFilesFreed deleteFilesBelow(const QStringList& folders);
// What `deleteFilesBelow` would find, deleting nothing.
CacheFilesFreed countFilesBelow(const QStringList& folders);

// What the HTTP cache and the image store keep on disk and, with `all`,
// the local proxy's movie cache and the sync engine's HTTP cache (env's
// deleteCacheFiles, deleteMovieCache and deleteSyncCache, in that order):
// deleted, and all that went answered. GUI thread.
toolkit::Future<CacheFilesFreed> deleteCaches(DrawerEnvironment& env, bool all);

// "3.4 MB": bytes as the drawer's messages give them.
QString diskSizeText(qint64 bytes);

// "Deleted 12 cache files (3.4 MB)." / "No cache files to delete."
QString cacheFilesFreedText(const CacheFilesFreed& freed);

}  // namespace app
