/*
 * A recency list owns the images and a hash index holds iterators into it, so every change must
 * keep the list, the index and the byte total in step.
 */
#include "images/decoded_image_lru.h"

namespace toolkit {

const QImage* DecodedImageLru::find(const QString& key) {
  auto found = index_.find(key);
  if (found == index_.end()) return nullptr;
  // Splicing relinks the node in place, so the iterator stored in the index stays valid.
  entries_.splice(entries_.begin(), entries_, found->second);
  return &found->second->image;
}

void DecodedImageLru::insert(const QString& key, QImage image) {
  // The old entry goes before the size check, so an oversized replacement still removes the image
  // it replaces.
  if (auto found = index_.find(key); found != index_.end()) erase(found->second);
  const qint64 size = image.sizeInBytes();
  if (size > max_bytes_ || max_count_ <= 0) return;
  entries_.push_front({key, std::move(image)});
  index_[key] = entries_.begin();
  bytes_ += size;
  trim();
}

void DecodedImageLru::setLimits(int max_count, qint64 max_bytes) {
  max_count_ = max_count;
  max_bytes_ = max_bytes;
  trim();
}

void DecodedImageLru::clear() {
  entries_.clear();
  index_.clear();
  bytes_ = 0;
}

void DecodedImageLru::erase(std::list<Entry>::iterator it) {
  bytes_ -= it->image.sizeInBytes();
  index_.erase(it->key);
  entries_.erase(it);
}

void DecodedImageLru::trim() {
  while (!entries_.empty() && (count() > max_count_ || bytes_ > max_bytes_)) erase(std::prev(entries_.end()));
}

}  // namespace toolkit
