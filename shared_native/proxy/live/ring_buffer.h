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
// A stream made of self-contained units that need an initialisation section
// (fragmented MP4: each segment a unit, its "map" the section) marks where
// each unit begins (`begin_unit`) and hands each new section over
// (`set_header`) instead of writing it. From the first mark on, a cursor
// starts, and resumes when overtaken, at the oldest unit start held (waiting
// for the next unit when none is held), and before the first byte of a unit
// it reads the section in effect there when it has not read that one last:
// a player that joins late gets the current section first, and every player
// gets a new one where it changed.
//
// `size` is what the furthest-behind cursor has still to read (all the bytes
// held while no cursor exists): the buffered amount the live engine's
// thresholds look at.
//
// Threads: every operation takes the ring's lock; nothing blocks or waits
// but wait_readable.
// A Cursor must not outlive its ring (it holds a shared reference to it).

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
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
    std::shared_ptr<const std::vector<uint8_t>> header_;  // the section read last
    size_t header_read_ = 0;  // of the section being read (not yet header_)
  };

  // Made through a shared owner so cursors can keep the ring alive.
  // `packet_size` 1 turns the alignment off.
  static std::shared_ptr<RingBuffer> create(uint64_t capacity, uint64_t packet_size = kPacketSize);

  void write(const uint8_t* data, size_t count);
  // The next byte written starts a unit.
  void begin_unit();
  // The initialisation section of the units written from now on.
  void set_header(std::vector<uint8_t> section);
  std::unique_ptr<Cursor> open_cursor();
  // Waits until `cursor` has a byte to read or the ring is closed, at most
  // `timeout`; true when there is a byte.
  bool wait_readable(const Cursor& cursor, std::chrono::milliseconds timeout);
  uint64_t size() const;
  uint64_t capacity() const { return capacity_; }
  // Drops every byte held; cursors continue with the next byte written.
  void clear();
  void close();
  bool is_closed() const;

 private:
  RingBuffer(uint64_t capacity, uint64_t packet_size);
  struct Header {
    uint64_t from;  // absolute offset of the first unit it belongs to
    std::shared_ptr<const std::vector<uint8_t>> bytes;
  };
  uint64_t aligned_oldest_locked() const;
  // The section of the unit at `position`, or null.
  const Header* header_at_locked(uint64_t position) const;
  void prune_units_locked();
  uint64_t oldest_locked() const { return end_ - held_; }
  uint64_t size_locked() const;
  size_t read_locked(Cursor& cursor, uint8_t* destination, size_t max_count);

  mutable std::mutex lock_;
  std::condition_variable written_;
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
  bool units_ = false;            // a unit was marked since construction or clear
  std::deque<uint64_t> unit_starts_;  // held ones, oldest first
  std::deque<Header> headers_;        // oldest first; the one before the oldest unit held is kept
};

}  // namespace vp
