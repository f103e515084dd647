#pragma once
// The key-value preferences of the UI: one JSON file per process, shared by
// every window, each value stored with its type (text, integer, double,
// boolean, list of texts), so an integer never comes back as a double.
//
// Reads and changes act on the in-memory map at once, so every window sees a
// change at the moment it is made. The file is written by one writer thread
// per store: a change only marks the map dirty and the writer saves the
// latest map through QSaveFile (temporary file, then rename), folding
// changes that arrive while it writes into the next save. The future of a
// change completes on the GUI loop once a save that contains it has finished
// (true) or failed (false); a failed save leaves the old file whole.
//
// `open` gives the one store of a path for the whole process; the store lives
// as long as someone holds it and its destructor waits for the last save.
// A typed getter returns nothing for an absent key and for a value of
// another type. Getters and changes: GUI thread (the map itself is guarded,
// the writer reads it).

#include <condition_variable>
#include <functional>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <variant>
#include <vector>

#include <QString>
#include <QStringList>

#include "future/future.h"

namespace app {

class PreferencesError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Preferences {
 public:
  using Value = std::variant<QString, std::int64_t, double, bool, QStringList>;

  // The process's store of `path`, loaded on first open. Raises
  // PreferencesError when the file exists but cannot be read or is not a
  // preferences file (the file is left alone; nothing is overwritten).
  static std::shared_ptr<Preferences> open(const QString& path);
  // "<XDG data home>/Orvel/shared_preferences.json".
  static QString defaultPath();

  ~Preferences();
  Preferences(const Preferences&) = delete;
  Preferences& operator=(const Preferences&) = delete;

  const QString& path() const { return path_; }

  bool containsKey(const QString& key) const;
  QStringList getKeys() const;
  std::optional<Value> get(const QString& key) const;
  std::optional<QString> getString(const QString& key) const;
  std::optional<std::int64_t> getInt(const QString& key) const;
  std::optional<double> getDouble(const QString& key) const;
  std::optional<bool> getBool(const QString& key) const;
  std::optional<QStringList> getStringList(const QString& key) const;

  toolkit::Future<bool> setString(const QString& key, const QString& value);
  toolkit::Future<bool> setInt(const QString& key, std::int64_t value);
  toolkit::Future<bool> setDouble(const QString& key, double value);
  toolkit::Future<bool> setBool(const QString& key, bool value);
  toolkit::Future<bool> setStringList(const QString& key, const QStringList& value);
  toolkit::Future<bool> remove(const QString& key);
  toolkit::Future<bool> clear();

  // Completes when everything changed so far is on disk (or failed).
  toolkit::Future<bool> flush();

 private:
  explicit Preferences(QString path);
  void load();
  toolkit::Future<bool> change(const std::function<void(std::map<QString, Value>&)>& edit);
  void writerLoop();

  const QString path_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::map<QString, Value> values_;
  std::uint64_t changed_generation_ = 0;
  std::uint64_t saved_generation_ = 0;
  struct Waiter {
    std::uint64_t generation;
    toolkit::Promise<bool> promise;
  };
  std::vector<Waiter> waiters_;
  bool stopping_ = false;
  std::thread writer_;
};

// A change's future as completion: fails when the file could not be written
// (the text names `key`).
toolkit::Future<toolkit::Done> requireWritten(toolkit::Future<bool> write, const QString& key);

}  // namespace app
