#pragma once
// A map from text to text that keeps insertion order (the enabled sections
// of a linked server, the ticked collections). Setting a present key keeps
// its place. Small: lookups are linear. Value type; any thread.
#include <optional>
#include <utility>
#include <vector>

#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace app {

class OrderedTextMap {
 public:
  using Entry = std::pair<QString, QString>;

  void set(const QString& key, const QString& value) {
    for (auto& entry : entries_) {
      if (entry.first == key) {
        entry.second = value;
        return;
      }
    }
    entries_.emplace_back(key, value);
  }
  bool remove(const QString& key) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->first == key) {
        entries_.erase(it);
        return true;
      }
    }
    return false;
  }
  std::optional<QString> value(const QString& key) const {
    for (const auto& entry : entries_) {
      if (entry.first == key) return entry.second;
    }
    return std::nullopt;
  }
  bool contains(const QString& key) const { return value(key).has_value(); }
  QStringList keys() const {
    QStringList list;
    for (const auto& entry : entries_) list.append(entry.first);
    return list;
  }
  int size() const { return static_cast<int>(entries_.size()); }
  bool isEmpty() const { return entries_.empty(); }
  const std::vector<Entry>& entries() const { return entries_; }
  bool operator==(const OrderedTextMap&) const = default;

  // QJsonObject sorts its keys; the order goes into the text separately.
  // Pairs whose value is not text are skipped.
  static OrderedTextMap fromJsonText(const QByteArray& objectText);
  QByteArray toJsonText() const;

 private:
  std::vector<Entry> entries_;
};

}  // namespace app
