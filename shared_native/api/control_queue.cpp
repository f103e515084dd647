/*
 * Holds commands in a deque from the request that adds them to the poll that takes them, and keeps
 * the last posted status beside it. Both share one mutex. Commands leave from the front: by being
 * fetched, by growing too old, or by making room for a new one.
 */
#include "api/control_queue.h"

#include "frame/json_writer.h"

namespace catalog::api {

std::string ControlCommand::to_json() const {
  json::JsonWriter writer;
  writer.begin_object();
  writer.field_int("id", id);
  writer.field_string("kind", kind);
  const std::pair<const char*, const std::string*> texts[] = {
      {"action", &action},         {"provider", &provider},     {"content_type", &content_type},
      {"content_id", &content_id}, {"series_id", &series_id}, {"episode_id", &episode_id}, {"name", &name},
      {"category_id", &category_id}};
  for (const auto& [key, value] : texts) {
    if (!value->empty()) writer.field_string(key, *value);
  }
  // Presence is tested, not value, so a seek of 0 seconds is still written.
  if (seconds) writer.field_int("seconds", *seconds);
  if (position) writer.field_int("position", *position);
  if (season) writer.field_int("season_num", *season);
  if (episode) writer.field_int("episode_num", *episode);
  writer.end_object();
  return writer.str();
}

// Looking at the front is enough because commands are appended in time order. The caller must hold
// control_mutex_.
void ControlQueue::drop_expired(Clock::time_point now) {
  while (!control_queue_.empty() && now - control_queue_.front().added > kMaxAge) control_queue_.pop_front();
}

int64_t ControlQueue::enqueue(ControlCommand command) {
  std::lock_guard lock(control_mutex_);
  const auto now = now_();
  drop_expired(now);
  // Overwrites whatever id the caller set; numbers start at 1 and are not reused after a drop.
  command.id = next_command_id_++;
  if (control_queue_.size() >= kMaxCommands) control_queue_.pop_front();
  control_queue_.push_back(Queued{std::move(command), now});
  return control_queue_.back().command.id;
}

std::optional<ControlCommand> ControlQueue::next() {
  std::lock_guard lock(control_mutex_);
  drop_expired(now_());
  if (control_queue_.empty()) return std::nullopt;
  ControlCommand command = std::move(control_queue_.front().command);
  control_queue_.pop_front();
  return command;
}

void ControlQueue::set_status(const ControlStatus& status) {
  std::lock_guard lock(control_mutex_);
  last_status_ = status;
}

std::optional<ControlStatus> ControlQueue::status() const {
  std::lock_guard lock(control_mutex_);
  return last_status_;
}

}  // namespace catalog::api
