#pragma once
// Commands for the player that the UI fetches one at a time, and the player
// state it posts back. The queue is bounded: at most kMaxCommands wait (the
// oldest goes when a new one arrives) and a command older than kMaxAge is
// dropped unfetched, because a remote key press acted on seconds later does
// the wrong thing. Thread-safe; one mutex, held for one short step.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace catalog::api {

struct ControlCommand {
  int64_t id = 0;
  std::string kind{};
  std::string action{};
  std::string provider{};
  std::string content_type{};
  std::string content_id{};
  std::string series_id{};
  std::string episode_id{};
  std::optional<int64_t> seconds{};
  std::optional<int64_t> position{};
  // The channel's or item's name where the core knows it: the window shows
  // it, stores it with a favourite and in the history.
  std::string name{};
  // An episode's season and number as the phone sent them: the window names
  // the episode by them where the catalogue has not read the series yet.
  std::optional<int64_t> season{};
  std::optional<int64_t> episode{};
  // A channel's category (the provider's own id) where the core knows it:
  // the window's recent channels and Watch History file it there.
  std::string category_id{};

  // Empty texts and absent numbers are left out.
  std::string to_json() const;
};

struct ControlStatus {
  bool is_playing = false;
  int32_t position = 0;
  int32_t duration = 0;
  std::string item_name;
  std::string item_type = "unknown";
  bool is_muted = false;
};

class ControlQueue {
 public:
  static constexpr size_t kMaxCommands = 100;
  static constexpr std::chrono::seconds kMaxAge{10};
  using Clock = std::chrono::steady_clock;

  // Gives the command its id and appends it; returns the id.
  int64_t enqueue(ControlCommand command);
  std::optional<ControlCommand> next();

  void set_status(const ControlStatus& status);
  std::optional<ControlStatus> status() const;

  void set_clock(std::function<Clock::time_point()> now) { now_ = std::move(now); }

 private:
  struct Queued {
    ControlCommand command;
    Clock::time_point added;
  };
  void drop_expired(Clock::time_point now);

  mutable std::mutex control_mutex_;
  std::deque<Queued> control_queue_;
  int64_t next_command_id_ = 1;
  std::optional<ControlStatus> last_status_;
  std::function<Clock::time_point()> now_ = [] { return Clock::now(); };
};

}  // namespace catalog::api
