#pragma once
// Time and timers for the UI: every delay of a screen goes through a `Clock`,
// so tests drive time with a `FakeClock` instead of sleeping.
//
// `start` and `startPeriodic` return a `Timer` handle that owns the timer:
// destroying the handle (or calling `cancel`) stops it, so a member `Timer`
// can never fire into a destroyed object. `singleShot` is fire-and-forget and
// is dropped when its guard object is destroyed first.
//
// Callbacks run on the GUI thread, from the event loop (real clock) or from
// `FakeClock::advance`, never from inside `start`. Handles may outlive their
// clock: a timer whose clock has gone never fires.
// All members are GUI-thread only.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QObject>

namespace toolkit {

using Millis = std::chrono::milliseconds;

namespace detail {
struct TimerEntry;
}

class Timer {
 public:
  Timer() = default;
  ~Timer() { cancel(); }
  Timer(Timer&& other) noexcept = default;
  Timer& operator=(Timer&& other) noexcept;
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  // True until a one-shot timer has fired or the timer was cancelled.
  bool isActive() const;
  void cancel();

 private:
  friend class Clock;
  explicit Timer(std::shared_ptr<detail::TimerEntry> entry) : entry_(std::move(entry)) {}
  std::shared_ptr<detail::TimerEntry> entry_;
};

class Clock {
 public:
  virtual ~Clock() = default;

  // Monotonic time since an arbitrary start; never goes back.
  virtual Millis now() const = 0;
  // Wall-clock milliseconds since the epoch (for stored time stamps).
  virtual std::int64_t epochMillis() const = 0;

  [[nodiscard]] Timer start(Millis delay, std::function<void()> callback);
  [[nodiscard]] Timer startPeriodic(Millis interval, std::function<void()> callback);
  // Runs `callback` once after `delay` unless `guard` is destroyed first.
  void singleShot(Millis delay, const QObject* guard, std::function<void()> callback);

 protected:
  // Implementations arm the entry; they must call `fire(entry)` when it is due
  // and drop it once `entry.active` is false.
  virtual void arm(const std::shared_ptr<detail::TimerEntry>& entry) = 0;
  static void fire(const std::shared_ptr<detail::TimerEntry>& entry);
  static bool isActive(const detail::TimerEntry& entry);
  static Millis intervalOf(const detail::TimerEntry& entry);
  static bool isPeriodic(const detail::TimerEntry& entry);

 private:
  std::shared_ptr<detail::TimerEntry> make(Millis delay, bool periodic, std::function<void()> callback);
};

// Qt's timers; precise timer type so 12 ms throttles and 16 ms retries hold.
class RealClock final : public Clock {
 public:
  RealClock();
  ~RealClock() override;
  Millis now() const override;
  std::int64_t epochMillis() const override;

 protected:
  void arm(const std::shared_ptr<detail::TimerEntry>& entry) override;

 private:
  std::unique_ptr<QObject> owner_;  // parent of the QTimers; deleting it stops them all
};

// Time moves only in `advance`; timers fire in due order, ties in start order,
// each seeing `now()` equal to its due time. Callbacks may start and cancel
// timers; one due inside the advanced span fires in the same call.
class FakeClock final : public Clock {
 public:
  explicit FakeClock(std::int64_t epoch_start_ms = 1'700'000'000'000);
  ~FakeClock() override;
  Millis now() const override { return now_; }
  std::int64_t epochMillis() const override { return epoch_start_ms_ + now_.count(); }

  void advance(Millis span);
  // Number of armed timers (active ones only).
  int pendingTimers() const;

 protected:
  void arm(const std::shared_ptr<detail::TimerEntry>& entry) override;

 private:
  struct Armed;
  std::int64_t epoch_start_ms_;
  Millis now_{0};
  std::uint64_t sequence_ = 0;
  std::unique_ptr<std::vector<Armed>> armed_;
};

}  // namespace toolkit
