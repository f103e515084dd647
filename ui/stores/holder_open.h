#pragma once
// What the three store holders share: opening their store off the GUI
// thread, and the direct calls that log a failure and fall back.
//
// Opening: the parent folder is made private, the encryption migration is
// asked about the file, the store is made; a file SQLite cannot read at all
// is renamed aside with a time stamp (never deleted: "file is not a
// database" is also the answer to a missing or wrong key, and the content
// database holds the favourites) and the store made once more.
#include <chrono>
#include <exception>
#include <memory>
#include <optional>

#include <QObject>
#include <QString>

#include "future/future.h"
#include "utils/logger.h"

namespace app::holders {

struct OpenTexts {
  QString tag;                            // "[NativeContentStore] "
  std::optional<QString> migrationLine;   // logged before a migration check on the GUI thread's behalf
  QString migrationDoneLine;              // followed by the elapsed time
  QString invalidLine;                    // followed by the path
  zenthra::VykLogLevel invalidLevel = zenthra::VykLogLevel::error;
};

// "h:mm:ss.uuuuuu"
QString elapsedText(std::chrono::microseconds elapsed);

// Blocking: makes `Store` on `path` as described above; raises the failure
// of the last attempt. Runs on any thread.
template <typename Store>
std::shared_ptr<Store> openStoreAt(const QString& path, bool forGuiThread, bool migrate, const OpenTexts& texts);

// Runs `openStoreAt` off the GUI thread; the future holds the store, or
// fails with the open's error text.
template <typename Store>
toolkit::Future<std::shared_ptr<Store>> openStoreOffGui(QString path, bool forGuiThread, bool migrate,
                                                        OpenTexts texts);

// The holders' `open` from step "already open" on: `store` set and true
// on success, false (logged) on failure; callers during an open share it.
// `holder` owns `store` and `opening`; the completion is dropped with it.
template <typename Store>
toolkit::Future<bool> openHolder(const QObject* holder, std::shared_ptr<Store>& store,
                                 std::optional<toolkit::Future<bool>>& opening, const QString& path,
                                 bool forGuiThread, bool migrate, OpenTexts texts);

// `text` when it holds more than blanks.
std::optional<QString> nonBlank(const std::optional<QString>& text);

// A direct call: `fallback` when the call raises (logged at error level as
// "<tag><operation> failed: <error>").
template <typename T, typename F>
T safeCall(const QString& tag, const QString& operation, F call, T fallback) {
  try {
    return call();
  } catch (const std::exception& error) {
    logAt(zenthra::VykLogLevel::error, tag + operation + QStringLiteral(" failed: ") + QString::fromUtf8(error.what()));
    return fallback;
  }
}

}  // namespace app::holders
