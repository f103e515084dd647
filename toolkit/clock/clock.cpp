/*
 * Implements the timer handles and both clocks around one shared TimerEntry. Clock builds the
 * entry and gives it to the arm method of the concrete clock, which holds it until it is due and
 * then passes it to fire, the one place where callbacks run. A Timer handle shares the same entry,
 * so a cancel through the handle reaches the clock as an entry that is no longer active. RealClock
 * backs each entry with a QTimer, while FakeClock keeps a list and moves its own time through it.
 */
#include "clock/clock.h"
#include "log/uncaught_relay.h"

#include <algorithm>
#include <vector>

#include <QDateTime>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

namespace toolkit {

namespace detail {
struct TimerEntry {
  bool active = true;
  bool periodic = false;
  Millis interval{0};
  std::function<void()> callback;
  // Kept beside the guard because a null QPointer alone can't tell a destroyed guard from one that
  // was not given.
  bool guarded = false;
  QPointer<const QObject> guard;
  std::function<void()> on_cancel;  // lets the real clock stop its QTimer at once
};
}  // namespace detail

using detail::TimerEntry;

Timer& Timer::operator=(Timer&& other) noexcept {
  if (this != &other) {
    // The timer held so far must be stopped first: the clock shares its entry, so merely replacing
    // the pointer would leave it armed with no handle to cancel it.
    cancel();
    entry_ = std::move(other.entry_);
  }
  return *this;
}

bool Timer::isActive() const { return entry_ && entry_->active; }

void Timer::cancel() {
  if (!entry_) return;
  // Moved to a local first, so the handle is already empty if dropping the callback destroys
  // objects it captured, and the entry lives until this call ends.
  auto entry = std::move(entry_);
  if (!entry->active) return;
  entry->active = false;
  entry->callback = nullptr;
  if (entry->on_cancel) entry->on_cancel();
}

std::shared_ptr<TimerEntry> Clock::make(Millis delay, bool periodic, std::function<void()> callback) {
  auto entry = std::make_shared<TimerEntry>();
  entry->periodic = periodic;
  // A periodic timer of 0 would fire forever inside one advance or loop turn.
  entry->interval = periodic ? std::max(delay, Millis(1)) : std::max(delay, Millis(0));
  entry->callback = std::move(callback);
  return entry;
}

Timer Clock::start(Millis delay, std::function<void()> callback) {
  auto entry = make(delay, false, std::move(callback));
  arm(entry);
  return Timer(entry);
}

Timer Clock::startPeriodic(Millis interval, std::function<void()> callback) {
  auto entry = make(interval, true, std::move(callback));
  arm(entry);
  return Timer(entry);
}

void Clock::singleShot(Millis delay, const QObject* guard, std::function<void()> callback) {
  auto entry = make(delay, false, std::move(callback));
  entry->guarded = guard != nullptr;
  entry->guard = guard;
  arm(entry);
}

void Clock::fire(const std::shared_ptr<TimerEntry>& entry) {
  if (!entry->active) return;
  if (entry->guarded && entry->guard.isNull()) {
    entry->active = false;
    entry->callback = nullptr;
    return;
  }
  // The callback may cancel or restart its own timer: run a copy.
  auto callback = entry->callback;
  // A one-shot is marked as done before its callback runs, so the callback sees it inactive and
  // may store a new timer in the same handle.
  if (!entry->periodic) {
    entry->active = false;
    entry->callback = nullptr;
  }
  if (callback) runGuarded(callback, "a clock's timer");
}

bool Clock::isActive(const TimerEntry& entry) { return entry.active; }
Millis Clock::intervalOf(const TimerEntry& entry) { return entry.interval; }
bool Clock::isPeriodic(const TimerEntry& entry) { return entry.periodic; }

// ---------------------------------------------------------------- RealClock

namespace {
// One timer serves the whole process, so the times of different RealClock objects can be compared.
const QElapsedTimer& processTimer() {
  static const QElapsedTimer timer = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return timer;
}
}  // namespace

RealClock::RealClock() : owner_(std::make_unique<QObject>()) { processTimer(); }
RealClock::~RealClock() = default;

Millis RealClock::now() const { return Millis(processTimer().elapsed()); }
std::int64_t RealClock::epochMillis() const { return QDateTime::currentMSecsSinceEpoch(); }

void RealClock::arm(const std::shared_ptr<TimerEntry>& entry) {
  auto* timer = new QTimer(owner_.get());
  timer->setTimerType(Qt::PreciseTimer);
  timer->setSingleShot(!isPeriodic(*entry));
  timer->setInterval(static_cast<int>(intervalOf(*entry).count()));
  // Weak because a handle may be cancelled after the clock has gone and taken its QTimers with it.
  QPointer<QTimer> weak_timer(timer);
  entry->on_cancel = [weak_timer] {
    if (weak_timer) {
      weak_timer->stop();
      weak_timer->deleteLater();
    }
  };
  // The connection keeps the entry alive until the QTimer goes, which is what
  // keeps a fire-and-forget single shot armed without a handle.
  QObject::connect(timer, &QTimer::timeout, timer, [entry, timer] {
    fire(entry);
    // Reached after a one-shot has fired, a guard has gone or the callback has cancelled the
    // timer. The QTimer is still emitting its signal here, so it is deleted later rather than at
    // once.
    if (!isActive(*entry)) {
      timer->stop();
      timer->deleteLater();
    }
  });
  timer->start();
}

// ---------------------------------------------------------------- FakeClock

struct FakeClock::Armed {
  Millis due;
  std::uint64_t sequence;
  std::shared_ptr<TimerEntry> entry;
};

FakeClock::FakeClock(std::int64_t epoch_start_ms)
    : epoch_start_ms_(epoch_start_ms), armed_(std::make_unique<std::vector<Armed>>()) {}
FakeClock::~FakeClock() = default;

void FakeClock::arm(const std::shared_ptr<TimerEntry>& entry) {
  armed_->push_back({now_ + intervalOf(*entry), sequence_++, entry});
}

void FakeClock::advance(Millis span) {
  const Millis target = now_ + std::max(span, Millis(0));
  // Each turn drops the cancelled entries and searches again, since the callback just run may have
  // started or cancelled timers.
  for (;;) {
    auto& armed = *armed_;
    armed.erase(std::remove_if(armed.begin(), armed.end(), [](const Armed& a) { return !isActive(*a.entry); }),
                armed.end());
    auto next = std::min_element(armed.begin(), armed.end(), [](const Armed& a, const Armed& b) {
      return a.due != b.due ? a.due < b.due : a.sequence < b.sequence;
    });
    if (next == armed.end() || next->due > target) break;
    // Copied and taken out of the list before firing, because a callback that starts a timer grows
    // the vector and would invalidate the iterator.
    Armed due = *next;
    armed.erase(next);
    now_ = due.due;
    fire(due.entry);
    if (isPeriodic(*due.entry) && isActive(*due.entry)) {
      // The next due time counts from the last one, not from the target: an interval of 100
      // advanced by 250 fires at 100 and 200 and is next due at 300.
      armed_->push_back({due.due + intervalOf(*due.entry), sequence_++, due.entry});
    }
  }
  now_ = target;
}

int FakeClock::pendingTimers() const {
  return static_cast<int>(
      std::count_if(armed_->begin(), armed_->end(), [](const Armed& a) { return isActive(*a.entry); }));
}

}  // namespace toolkit
