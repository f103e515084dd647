/*
 * Opens a database store with recovery from an unreadable file, and shares one running open among
 * its callers. A holder calls openHolder, which hands the blocking work in openStoreAt to another
 * thread through openStoreOffGui and takes the result back in a completion tied to the holder. The
 * holder's store and opening members are the shared state: at most one open runs for them at a
 * time, and opening is set just while it runs. Errors become text before they leave the worker
 * thread.
 */
#include "stores/holder_open.h"

#include <type_traits>

#include <QDateTime>
#include <QFileInfo>

#include "utils/db_paths.h"
#include "worker/database_repair.h"
#include "zenthra/content_store.h"
#include "zenthra/epg_store.h"
#include "zenthra/native_catalog_parser.h"
#include "zenthra/off_gui.h"
#include "zenthra/settings_store.h"
#include "zenthra/zenthra_exception.h"

namespace app::holders {

// Hours are neither padded nor wrapped at 24, the other parts have fixed widths. For example,
// 3,725,000,042 microseconds give 1 hour, 2 minutes, 5 seconds and 42 microseconds, written
// "1:02:05.000042".
QString elapsedText(std::chrono::microseconds elapsed) {
  const int64_t total = elapsed.count();
  const int64_t hours = total / 3'600'000'000LL;
  const int64_t minutes = total / 60'000'000LL % 60;
  const int64_t seconds = total / 1'000'000LL % 60;
  const int64_t micros = total % 1'000'000LL;
  return QStringLiteral("%1:%2:%3.%4")
      .arg(hours)
      .arg(minutes, 2, 10, QLatin1Char('0'))
      .arg(seconds, 2, 10, QLatin1Char('0'))
      .arg(micros, 6, 10, QLatin1Char('0'));
}

namespace {

// The core's exceptions are asked for toString, which carries more than what() does; other
// exceptions give their what() text, read as UTF-8.
QString errorText(const std::exception& error) {
  if (auto* core = dynamic_cast<const zenthra::ZenthraException*>(&error)) return core->toString();
  return QString::fromUtf8(error.what());
}

}  // namespace

template <typename Store>
std::shared_ptr<Store> makeStore(const QString& path) {
  // The choice is made at compile time, so SettingsStore goes through its own opening function and
  // is not built from a path here.
  if constexpr (std::is_same_v<Store, zenthra::SettingsStore>) {
    return worker::openPlainSettingsStore(path);
  } else {
    return std::make_shared<Store>(path);
  }
}

template <typename Store>
std::shared_ptr<Store> openStoreAt(const QString& path, bool forGuiThread, bool migrate, const OpenTexts& texts) {
  QString folderError;
  // This comes first, before anything opens the file, and outside the try block below, so a folder
  // problem can't cause the database to be moved aside.
  if (!ensurePrivateDatabaseFile(path, &folderError)) throw zenthra::StateError(folderError);
  if (migrate) {
    // A steady clock keeps the logged duration right when the system time is changed meanwhile.
    const auto started = std::chrono::steady_clock::now();
    if (forGuiThread && texts.migrationLine) logAt(zenthra::VykLogLevel::info, texts.tag + *texts.migrationLine);
    zenthra::NativeCatalogParser::instance().migrateDatabaseIfNeeded(path);  // the answer changes nothing here
    if (forGuiThread && texts.migrationLine) {
      logAt(zenthra::VykLogLevel::info,
               texts.tag + texts.migrationDoneLine +
                   elapsedText(std::chrono::duration_cast<std::chrono::microseconds>(
                       std::chrono::steady_clock::now() - started)));
    }
  }
  try {
    return makeStore<Store>(path);
  } catch (const std::exception& error) {
    // Moving the file is limited to the one kind of failure it can cure, and needs a file to move.
    // Any other failure is passed on with the database left where it is.
    if (worker::classifyOpenFailure(errorText(error)) != worker::OpenFailure::Unreadable || !QFileInfo::exists(path)) {
      throw;
    }
    logAt(texts.invalidLevel, texts.tag + texts.invalidLine + path);
    QString moveError;
    const auto aside = worker::setDatabaseAside(path, QDateTime::currentMSecsSinceEpoch(), &moveError);
    // Without a successful move the bad file would still be in the way, so there is no second
    // attempt.
    if (!aside) throw zenthra::StateError(QStringLiteral("cannot set aside ") + path + QStringLiteral(": ") + moveError);
    logAt(zenthra::VykLogLevel::warn, texts.tag + QStringLiteral("Unreadable database kept as ") + *aside);
    // An exception from this attempt leaves the handler and reaches the caller, so there is one
    // retry and no loop.
    return makeStore<Store>(path);
  }
}

template <typename Store>
toolkit::Future<std::shared_ptr<Store>> openStoreOffGui(QString path, bool forGuiThread, bool migrate,
                                                        OpenTexts texts) {
  // The closure owns its path and texts, because the caller's frame may be gone when the work
  // runs.
  return zenthra::runOffGui([path = std::move(path), forGuiThread, migrate, texts = std::move(texts)] {
    try {
      return openStoreAt<Store>(path, forGuiThread, migrate, texts);
    } catch (const std::exception& error) {
      // The text the holders log, core failures with their type's name.
      throw std::runtime_error(errorText(error).toStdString());
    }
  });
}

// Blank text is treated like no text, but text that passes is returned untrimmed, with its outer
// spaces.
std::optional<QString> nonBlank(const std::optional<QString>& text) {
  if (text && !text->trimmed().isEmpty()) return text;
  return std::nullopt;
}

template <typename Store>
toolkit::Future<bool> openHolder(const QObject* holder, std::shared_ptr<Store>& store,
                                 std::optional<toolkit::Future<bool>>& opening, const QString& path,
                                 bool forGuiThread, bool migrate, OpenTexts texts) {
  if (store) return toolkit::Future<bool>::ready(true);
  // A second caller gets the running open's future; its own path and texts are ignored.
  if (opening) return *opening;
  toolkit::Promise<bool> promise;
  // Set before the work starts, so a call made while the open is running finds it.
  opening = promise.future();
  const QString tag = texts.tag;
  openStoreOffGui<Store>(path, forGuiThread, migrate, std::move(texts))
      .then(
          holder,
          [&store, &opening, promise, tag, path](const std::shared_ptr<Store>& opened) {
            // Store and opening are settled before the promise completes, so a continuation that
            // calls open again sees the finished state.
            store = opened;
            opening.reset();
            logAt(zenthra::VykLogLevel::info, tag + QStringLiteral("Opened database at ") + path);
            promise.complete(true);
          },
          [&opening, promise, tag](const toolkit::FutureError& error) {
            // Clearing this lets a later call try again instead of receiving the old failure.
            opening.reset();
            logAt(zenthra::VykLogLevel::info,
                     tag + QStringLiteral("Failed to open database: ") + QString::fromStdString(error.message));
            promise.complete(false);
          });
  return promise.future();
}

// The template bodies live in this file, so each store type used elsewhere has to be instantiated
// here; a new one without these lines fails at link time.
template toolkit::Future<bool> openHolder(const QObject*, std::shared_ptr<zenthra::ContentStore>&,
                                          std::optional<toolkit::Future<bool>>&, const QString&, bool, bool, OpenTexts);
template toolkit::Future<bool> openHolder(const QObject*, std::shared_ptr<zenthra::EpgStore>&,
                                          std::optional<toolkit::Future<bool>>&, const QString&, bool, bool, OpenTexts);
template toolkit::Future<bool> openHolder(const QObject*, std::shared_ptr<zenthra::SettingsStore>&,
                                          std::optional<toolkit::Future<bool>>&, const QString&, bool, bool, OpenTexts);
template std::shared_ptr<zenthra::ContentStore> openStoreAt(const QString&, bool, bool, const OpenTexts&);
template std::shared_ptr<zenthra::EpgStore> openStoreAt(const QString&, bool, bool, const OpenTexts&);
template std::shared_ptr<zenthra::SettingsStore> openStoreAt(const QString&, bool, bool, const OpenTexts&);
template toolkit::Future<std::shared_ptr<zenthra::ContentStore>> openStoreOffGui(QString, bool, bool, OpenTexts);
template toolkit::Future<std::shared_ptr<zenthra::EpgStore>> openStoreOffGui(QString, bool, bool, OpenTexts);
template toolkit::Future<std::shared_ptr<zenthra::SettingsStore>> openStoreOffGui(QString, bool, bool, OpenTexts);

}  // namespace app::holders
