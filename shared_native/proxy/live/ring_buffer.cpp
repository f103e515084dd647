/*
 * Bytes sit in storage of fixed capacity but are addressed by absolute stream offsets that keep
 * growing; the storage index is the offset modulo the capacity. The bytes held are the window from
 * end_ - held_ up to end_, so a write drops old bytes just by moving that window, without touching
 * a cursor. A reader finds out on its next read that its position has fallen out of the window,
 * and is moved then. Methods ending in _locked expect the caller to hold lock_.
 */
#include "proxy/live/ring_buffer.h"

#include <algorithm>
#include <cstring>

namespace vp {

std::shared_ptr<RingBuffer> RingBuffer::create(uint64_t capacity, uint64_t packet_size) {
  return std::shared_ptr<RingBuffer>(new RingBuffer(capacity, packet_size));
}

RingBuffer::RingBuffer(uint64_t capacity, uint64_t packet_size)
    : data_(new uint8_t[capacity]), capacity_(capacity), packet_size_(std::max<uint64_t>(1, packet_size)) {}

// With 188-byte packets, base_ 0 and an oldest offset of 1000, the oldest byte lies 60 bytes into
// a packet, so the result is 1128, the start of the next one. When that start has not been written
// yet, the result is end_. In unit mode packet size plays no part.
uint64_t RingBuffer::aligned_oldest_locked() const {
  uint64_t oldest = oldest_locked();
  if (units_) {
    for (uint64_t start : unit_starts_) {
      if (start >= oldest) return start;
    }
    return end_;
  }
  uint64_t into_packet = (oldest - base_) % packet_size_;
  return into_packet == 0 ? oldest : std::min(end_, oldest + packet_size_ - into_packet);
}

void RingBuffer::write(const uint8_t* data, size_t count) {
  if (count == 0 || capacity_ == 0) return;
  std::lock_guard<std::mutex> guard(lock_);
  // Of a piece longer than the storage only its first `capacity` bytes fit.
  uint64_t n = std::min<uint64_t>(count, capacity_);
  // The copy is split where the storage ends: with capacity 10, end_ 8 and 5 bytes to write, 2 go
  // to index 8 and 3 to index 0. The oldest offset held is then 3 if the ring was full.
  uint64_t at = end_ % capacity_;
  uint64_t first = std::min(n, capacity_ - at);
  std::memcpy(data_.get() + at, data, first);
  std::memcpy(data_.get(), data + first, n - first);
  end_ += n;
  held_ = std::min(capacity_, held_ + n);
  if (units_) prune_units_locked();
  written_.notify_all();
}

bool RingBuffer::wait_readable(const Cursor& cursor, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> guard(lock_);
  written_.wait_for(guard, timeout, [&] { return closed_ || end_ > std::max(cursor.position_, oldest_locked()); });
  // The condition is tested again because closing also ends the wait: a closed ring that still
  // holds unread bytes gives true, so a player can drain it.
  return end_ > std::max(cursor.position_, oldest_locked());
}

void RingBuffer::begin_unit() {
  std::lock_guard<std::mutex> guard(lock_);
  units_ = true;
  // Two marks with no byte between them count as one unit.
  if (unit_starts_.empty() || unit_starts_.back() != end_) unit_starts_.push_back(end_);
  prune_units_locked();
}

void RingBuffer::set_header(std::vector<uint8_t> section) {
  if (section.empty()) return;
  auto bytes = std::make_shared<const std::vector<uint8_t>>(std::move(section));
  std::lock_guard<std::mutex> guard(lock_);
  if (!headers_.empty() && headers_.back().from == end_) headers_.pop_back();  // no unit came between
  headers_.push_back({end_, std::move(bytes)});
}

// A section is dropped once its successor is already in effect at the oldest byte. With sections
// from 0, 500 and 900 and the oldest byte at 600, the first goes, and the one from 500 stays
// because bytes 600 to 899 need it.
void RingBuffer::prune_units_locked() {
  const uint64_t oldest = oldest_locked();
  while (!unit_starts_.empty() && unit_starts_.front() < oldest) unit_starts_.pop_front();
  while (headers_.size() > 1 && headers_[1].from <= oldest) headers_.pop_front();
}

const RingBuffer::Header* RingBuffer::header_at_locked(uint64_t position) const {
  const Header* found = nullptr;
  for (const Header& header : headers_) {
    if (header.from > position) break;
    found = &header;
  }
  return found;
}

std::unique_ptr<RingBuffer::Cursor> RingBuffer::open_cursor() {
  std::unique_ptr<Cursor> cursor(new Cursor(shared_from_this()));
  std::lock_guard<std::mutex> guard(lock_);
  cursor->position_ = aligned_oldest_locked();
  cursors_.push_back(cursor.get());
  return cursor;
}

RingBuffer::Cursor::~Cursor() {
  // The guard is released before the member ring_ is destroyed, so the last reference never frees
  // a mutex that is still locked.
  std::lock_guard<std::mutex> guard(ring_->lock_);
  auto& list = ring_->cursors_;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

size_t RingBuffer::Cursor::read(uint8_t* destination, size_t max_count) {
  std::lock_guard<std::mutex> guard(ring_->lock_);
  return ring_->read_locked(*this, destination, max_count);
}

uint64_t RingBuffer::Cursor::available() const {
  std::lock_guard<std::mutex> guard(ring_->lock_);
  return ring_->end_ - std::max(position_, ring_->oldest_locked());
}

size_t RingBuffer::read_locked(Cursor& cursor, uint8_t* destination, size_t max_count) {
  // Overtaken (or cleared): resume at the next packet or unit boundary still held.
  if (cursor.position_ < oldest_locked()) {
    cursor.position_ = aligned_oldest_locked();
    cursor.header_read_ = 0;
  }
  uint64_t stop = end_;
  if (units_) {
    if (cursor.position_ == end_) return 0;  // waiting for a unit to begin
    const Header* header = header_at_locked(cursor.position_);
    // Sections are compared by pointer, not content. The cursor's own reference keeps the old
    // section alive, so its address cannot be reused by a new one. A small max_count spreads a
    // section over several reads, with header_read_ keeping the place.
    if (header && header->bytes != cursor.header_) {
      const std::vector<uint8_t>& section = *header->bytes;
      size_t n = std::min(section.size() - cursor.header_read_, max_count);
      std::memcpy(destination, section.data() + cursor.header_read_, n);
      cursor.header_read_ += n;
      if (cursor.header_read_ == section.size()) {
        cursor.header_ = header->bytes;
        cursor.header_read_ = 0;
      }
      return n;
    }
    // A later section is read before the unit it belongs to.
    for (const Header& later : headers_) {
      if (later.from > cursor.position_) {
        stop = later.from;
        break;
      }
    }
  }
  // Returning on zero also keeps the modulo below from dividing by a capacity of 0, since such a
  // ring never gets a byte.
  uint64_t n = std::min<uint64_t>(stop - cursor.position_, max_count);
  if (n == 0) return 0;
  uint64_t at = cursor.position_ % capacity_;
  uint64_t first = std::min(n, capacity_ - at);
  std::memcpy(destination, data_.get() + at, first);
  std::memcpy(destination + first, data_.get(), n - first);
  cursor.position_ += n;
  return static_cast<size_t>(n);
}

uint64_t RingBuffer::size_locked() const {
  if (cursors_.empty()) return held_;
  uint64_t oldest = oldest_locked();
  uint64_t behind = 0;
  // An overtaken cursor counts from the oldest byte held, so the result never exceeds held_.
  for (const Cursor* cursor : cursors_) behind = std::max(behind, end_ - std::max(cursor->position_, oldest));
  return behind;
}

uint64_t RingBuffer::size() const {
  std::lock_guard<std::mutex> guard(lock_);
  return size_locked();
}

void RingBuffer::clear() {
  std::lock_guard<std::mutex> guard(lock_);
  held_ = 0;
  // Offsets are not reset, so existing cursors stay at or below end_ and are moved up by their
  // next read. Packet alignment is counted from here on.
  base_ = end_;
  units_ = false;
  unit_starts_.clear();
  headers_.clear();
}

void RingBuffer::close() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    closed_ = true;
  }
  written_.notify_all();
}

bool RingBuffer::is_closed() const {
  std::lock_guard<std::mutex> guard(lock_);
  return closed_;
}

}  // namespace vp
