#pragma once
// The fixed-size byte ring between a live session's upstream adapter and its
// players. The writer always wins: when the ring is full the oldest bytes are
// dropped, the adapter is never held up.
//
// Every player reads through a Cursor of its own, so two players on one
// session each get the whole stream. A cursor starts at the oldest byte held
// and, when the writer overtakes it, jumps forward to the oldest byte held on
// a 188-byte transport-packet boundary (counted from the first byte written
// after construction or clear), so a slow player loses whole packets and its
// stream stays parseable.
//
// `size` is what the furthest-behind cursor has still to read (all the bytes
// held while no cursor exists): the buffered amount the live engine's
// thresholds look at.
//
// Threads: every operation takes the ring's lock; nothing blocks or waits.
// A Cursor must not outlive its ring (it holds a shared reference to it).

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace vp {

class RingBuffer : public std::enable_shared_from_this<RingBuffer> {
 public:
  static constexpr uint64_t kPacketSize = 188;

  class Cursor {
   public:
    ~Cursor();
    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;
    // Moves up to `max_count` bytes, oldest first; 0 when nothing is new.
    size_t read(uint8_t* destination, size_t max_count);
    uint64_t available() const;

   private:
    friend class RingBuffer;
    explicit Cursor(std::shared_ptr<RingBuffer> ring) : ring_(std::move(ring)) {}
    std::shared_ptr<RingBuffer> ring_;
    uint64_t position_ = 0;  // absolute stream offset of the next byte to read
  };

  // Made through a shared owner so cursors can keep the ring alive.
  // `packet_size` 1 turns the alignment off.
  static std::shared_ptr<RingBuffer> create(uint64_t capacity, uint64_t packet_size = kPacketSize);

  void write(const uint8_t* data, size_t count);
  std::unique_ptr<Cursor> open_cursor();
  uint64_t size() const;
  uint64_t capacity() const { return capacity_; }
  // Drops every byte held; cursors continue with the next byte written.
  void clear();
  void close();
  bool is_closed() const;

 private:
  RingBuffer(uint64_t capacity, uint64_t packet_size);
  uint64_t aligned_oldest_locked() const;
  uint64_t oldest_locked() const { return end_ - held_; }
  uint64_t size_locked() const;
  size_t read_locked(Cursor& cursor, uint8_t* destination, size_t max_count);

  mutable std::mutex lock_;
  // Left unfilled: a session's storage is touched only as bytes arrive, so a
  // zap does not wait for the whole ring to be paged in and zeroed.
  std::unique_ptr<uint8_t[]> data_;
  const uint64_t capacity_;
  const uint64_t packet_size_;
  uint64_t end_ = 0;   // absolute offset one past the newest byte
  uint64_t held_ = 0;  // bytes held, ending at end_
  uint64_t base_ = 0;  // absolute offset where the current stream began
  bool closed_ = false;
  std::vector<Cursor*> cursors_;
};

}  // namespace vp
