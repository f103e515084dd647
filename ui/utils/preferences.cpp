/*
 * Keeps typed settings in memory and saves them as one JSON file from a background thread. Opening
 * a path loads the file before that thread starts and shares one live store among its users.
 * Getters read the map under a mutex; setters edit it at once, raise a generation number and queue
 * a waiter. The writer loop then saves a snapshot of the whole map and completes the waiters that
 * snapshot covers. Destruction first lets the writer attempt any pending save.
 */
#include "utils/preferences.h"

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>

namespace app {

namespace {

constexpr const char* kFormat = "orvel-preferences";
constexpr int kVersion = 1;

// The cases follow the order of the alternatives in Value. The names go into the file and decode
// compares against them, so reordering the variant or renaming a type makes stored entries
// unreadable.
QString typeName(const Preferences::Value& value) {
  switch (value.index()) {
    case 0: return "string";
    case 1: return "int";
    case 2: return "double";
    case 3: return "bool";
    default: return "stringList";
  }
}

QJsonObject encode(const Preferences::Value& value) {
  QJsonObject entry{{"type", typeName(value)}};
  std::visit(
      [&entry](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::int64_t>) {
          entry["value"] = QString::number(v);  // as text: no 2^53 limit
        } else if constexpr (std::is_same_v<T, QStringList>) {
          entry["value"] = QJsonArray::fromStringList(v);
        } else {
          entry["value"] = v;
        }
      },
      value);
  return entry;
}

// Gives nullopt when the type name is unknown or the JSON value does not match it. load skips such
// an entry, so it is also absent from the next save.
std::optional<Preferences::Value> decode(const QJsonValue& stored) {
  if (!stored.isObject()) return std::nullopt;
  const QJsonObject entry = stored.toObject();
  const QString type = entry.value("type").toString();
  const QJsonValue value = entry.value("value");
  if (type == "string" && value.isString()) return Preferences::Value(value.toString());
  // An int is accepted only as text, matching encode; "42" gives 42, while "42x" or a number out
  // of 64-bit range clears ok.
  if (type == "int" && value.isString()) {
    bool ok = false;
    const qlonglong parsed = value.toString().toLongLong(&ok);
    if (ok) return Preferences::Value(static_cast<std::int64_t>(parsed));
    return std::nullopt;
  }
  if (type == "double" && value.isDouble()) return Preferences::Value(value.toDouble());
  if (type == "bool" && value.isBool()) return Preferences::Value(value.toBool());
  if (type == "stringList" && value.isArray()) {
    QStringList list;
    // An item that is not a string becomes an empty one, so the list keeps its length.
    for (const QJsonValue& item : value.toArray()) list.append(item.toString());
    return Preferences::Value(list);
  }
  return std::nullopt;
}

QByteArray serialize(const std::map<QString, Preferences::Value>& values) {
  QJsonObject entries;
  for (const auto& [key, value] : values) entries.insert(key, encode(value));
  QJsonObject document{{"format", kFormat}, {"version", kVersion}, {"values", entries}};
  return QJsonDocument(document).toJson(QJsonDocument::Compact);
}

// QSaveFile writes to a temporary file and replaces the target on commit, so a failure before that
// leaves the previous file intact.
bool writeAtomically(const QString& path, const QByteArray& bytes) {
  const QFileInfo info(path);
  QDir folder = info.dir();
  // Owner-only permissions are set just on a folder created here; an existing one keeps its own.
  if (!folder.exists()) {
    if (!folder.mkpath(".")) return false;
    QFile::setPermissions(folder.absolutePath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  if (file.write(bytes) != bytes.size()) {
    file.cancelWriting();
    return false;
  }
  if (!file.commit()) return false;
  QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
  return true;
}

// No conversion takes place: a key holding an int reads as absent through getDouble, the same as a
// missing key.
template <typename T>
std::optional<T> typed(const std::optional<Preferences::Value>& value) {
  if (!value || !std::holds_alternative<T>(*value)) return std::nullopt;
  return std::get<T>(*value);
}

// Guards the registry, whose weak pointers do not keep a store alive: once the last user lets go,
// the next open loads the file again.
std::mutex registry_mutex;
std::map<QString, std::weak_ptr<Preferences>>& registry() {
  static std::map<QString, std::weak_ptr<Preferences>> stores;
  return stores;
}

}  // namespace

std::shared_ptr<Preferences> Preferences::open(const QString& path) {
  // A relative and an absolute path to the same file must give the same registry key.
  const QString absolute = QFileInfo(path).absoluteFilePath();
  std::lock_guard lock(registry_mutex);
  auto& stores = registry();
  if (auto existing = stores[absolute].lock()) return existing;
  std::shared_ptr<Preferences> made(new Preferences(absolute));
  // If load throws, the registry holds just an empty pointer for this path, so a later open tries
  // again.
  made->load();
  // The thread gets a raw pointer because a shared one would keep the store alive for good; the
  // destructor joins the thread before the members go.
  made->writer_ = std::thread([raw = made.get()] { raw->writerLoop(); });
  stores[absolute] = made;
  return made;
}

QString Preferences::defaultPath() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Orvel/shared_preferences.json";
}

Preferences::Preferences(QString path) : path_(std::move(path)) {}

Preferences::~Preferences() {
  {
    // Setting the flag under the mutex keeps the writer from missing the wake-up between testing
    // its condition and going to sleep.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  // After a failed load there is no thread to join.
  if (writer_.joinable()) writer_.join();
}

// A missing file means an empty store, but an unreadable or damaged one throws, so no later save
// can replace it with an empty map.
void Preferences::load() {
  QFile file(path_);
  if (!file.exists()) return;
  if (!file.open(QIODevice::ReadOnly)) {
    throw PreferencesError("cannot read the preferences file: " + file.errorString().toStdString());
  }
  const QByteArray bytes = file.readAll();
  if (bytes.trimmed().isEmpty()) return;  // a file cut to nothing holds nothing worth keeping
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
  if (error.error != QJsonParseError::NoError || !document.isObject() ||
      document.object().value("format").toString() != kFormat) {
    throw PreferencesError("the preferences file is damaged");
  }
  const QJsonObject entries = document.object().value("values").toObject();
  std::lock_guard lock(mutex_);
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    if (auto value = decode(it.value())) values_.emplace(it.key(), std::move(*value));
  }
}

bool Preferences::containsKey(const QString& key) const {
  std::lock_guard lock(mutex_);
  return values_.count(key) != 0;
}

QStringList Preferences::getKeys() const {
  std::lock_guard lock(mutex_);
  QStringList keys;
  for (const auto& entry : values_) keys.append(entry.first);
  return keys;
}

std::optional<Preferences::Value> Preferences::get(const QString& key) const {
  std::lock_guard lock(mutex_);
  auto found = values_.find(key);
  if (found == values_.end()) return std::nullopt;
  return found->second;
}

std::optional<QString> Preferences::getString(const QString& key) const { return typed<QString>(get(key)); }
std::optional<std::int64_t> Preferences::getInt(const QString& key) const { return typed<std::int64_t>(get(key)); }
std::optional<double> Preferences::getDouble(const QString& key) const { return typed<double>(get(key)); }
std::optional<bool> Preferences::getBool(const QString& key) const { return typed<bool>(get(key)); }
std::optional<QStringList> Preferences::getStringList(const QString& key) const {
  return typed<QStringList>(get(key));
}

toolkit::Future<bool> Preferences::setString(const QString& key, const QString& value) {
  return change([&](auto& values) { values[key] = value; });
}
toolkit::Future<bool> Preferences::setInt(const QString& key, std::int64_t value) {
  return change([&](auto& values) { values[key] = value; });
}
toolkit::Future<bool> Preferences::setDouble(const QString& key, double value) {
  return change([&](auto& values) { values[key] = value; });
}
toolkit::Future<bool> Preferences::setBool(const QString& key, bool value) {
  return change([&](auto& values) { values[key] = value; });
}
toolkit::Future<bool> Preferences::setStringList(const QString& key, const QStringList& value) {
  return change([&](auto& values) { values[key] = value; });
}
toolkit::Future<bool> Preferences::remove(const QString& key) {
  return change([&](auto& values) { values.erase(key); });
}
toolkit::Future<bool> Preferences::clear() {
  return change([](auto& values) { values.clear(); });
}
// The empty edit still raises the generation, so this forces a write and completes after the
// changes queued before it.
toolkit::Future<bool> Preferences::flush() {
  return change([](auto&) {});
}

// The edit is visible to getters before it is saved; the future reports the save. The edit runs
// with the mutex held, so it must not call back into the store.
toolkit::Future<bool> Preferences::change(const std::function<void(std::map<QString, Value>&)>& edit) {
  toolkit::Promise<bool> promise;
  {
    std::lock_guard lock(mutex_);
    edit(values_);
    ++changed_generation_;
    waiters_.push_back({changed_generation_, promise});
  }
  wake_.notify_all();
  return promise.future();
}

void Preferences::writerLoop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || changed_generation_ > saved_generation_; });
    // Equal generations here mean the store is stopping with nothing left to save; a pending
    // change is written first, even while stopping.
    if (changed_generation_ == saved_generation_) {
      if (stopping_) return;
      continue;
    }
    // Read under the same lock as the snapshot, so the number matches its content. If changes 5, 6
    // and 7 arrive while 4 is being written, the next pass takes 7 and one write serves all three.
    const std::uint64_t generation = changed_generation_;
    // Copied under the lock, encoded outside it: the GUI thread never waits
    // for the encoding or the disk.
    const std::map<QString, Value> snapshot = values_;
    lock.unlock();
    const bool ok = writeAtomically(path_, serialize(snapshot));
    lock.lock();
    // Advances after a failed write too: its waiters get false and nothing is retried until the
    // next change or flush writes the whole map.
    saved_generation_ = generation;
    // Waiters queue in the order of their changes and complete in that
    // order: a caller that makes its next change once the last one is saved
    // relies on it, or an older value could land after a newer one.
    auto newer = std::find_if(waiters_.begin(), waiters_.end(),
                              [generation](const Waiter& w) { return w.generation > generation; });
    // With waiters 5, 6 and 7 and generation 6, the first two move out and 7 stays for the next
    // pass.
    std::vector<Waiter> done(std::make_move_iterator(waiters_.begin()), std::make_move_iterator(newer));
    waiters_.erase(waiters_.begin(), newer);
    // Completed without the lock, so that code run by a completion can read or change the store
    // without deadlocking.
    lock.unlock();
    for (auto& waiter : done) waiter.promise.complete(ok);
    lock.lock();
  }
}

// Turns a false result into a failed future whose message names the key, so a caller cannot
// mistake an unsaved change for success.
toolkit::Future<toolkit::Done> requireWritten(toolkit::Future<bool> write, const QString& key) {
  toolkit::Promise<toolkit::Done> promise;
  write.then(nullptr, [promise, key](bool ok) {
    if (ok) {
      promise.complete({});
    } else {
      promise.fail("the preferences file could not be written (" + key.toStdString() + ")");
    }
  });
  return promise.future();
}

}  // namespace app
