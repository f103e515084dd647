#pragma once
// Decoded images kept in memory, bounded both by a count and by bytes
// (television memory: 50 images and 15 MiB at start-up). Reading an entry
// makes it the most recently used; inserting beyond either limit evicts the
// least recently used; an image larger than the byte limit is not kept.
// Not thread-safe: owned and used by one window's ImageCache on the GUI
// thread.

#include <list>
#include <unordered_map>

#include <QImage>
#include <QString>

namespace toolkit {

class DecodedImageLru {
 public:
  DecodedImageLru(int max_count, qint64 max_bytes) : max_count_(max_count), max_bytes_(max_bytes) {}

  // Null when absent. The pointer is valid until the next insert or clear.
  const QImage* find(const QString& key);
  void insert(const QString& key, QImage image);
  void setLimits(int max_count, qint64 max_bytes);
  void clear();

  int count() const { return static_cast<int>(entries_.size()); }
  qint64 bytes() const { return bytes_; }
  int maxCount() const { return max_count_; }
  qint64 maxBytes() const { return max_bytes_; }

 private:
  struct Entry {
    QString key;
    QImage image;
  };
  void trim();
  void erase(std::list<Entry>::iterator it);

  int max_count_;
  qint64 max_bytes_;
  qint64 bytes_ = 0;
  std::list<Entry> entries_;  // most recently used first
  std::unordered_map<QString, std::list<Entry>::iterator> index_;
};

}  // namespace toolkit
