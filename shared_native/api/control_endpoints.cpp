// Remote control of the player: transport controls, play requests, the
// player status, and the queue the UI fetches commands from when no
// platform callback takes them.

#include <cctype>
#include <chrono>
#include <cstdint>

#include "api/control_queue.h"
#include "api/json_fields.h"
#include "api/management_api.h"
#include "content/channel_location.h"
#include "content/content_store.h"
#include "content/play_target.h"
#include "content/read_connections.h"
#include "frame/json_writer.h"
#include "frame/logger.h"
#include "parsers/json_document.h"

namespace catalog::api {

namespace {

constexpr const char* kComponent = "ManagementApi";

// The member's text, empty when it is missing; false when it is present
// with another type than string (an error of the request).
bool strict_string(const simdjson::dom::element& body, std::string_view key, std::string& out) {
  // Cleared first, so the output is empty whenever the member is missing or has the wrong type,
  // whatever the caller had in it.
  out.clear();
  simdjson::dom::element member;
  // A body that is not an object counts as a missing member. For an array, the play handlers
  // therefore report missing required fields instead of a type error.
  if (!body.is_object() || body.get_object().at_key(key).get(member) != simdjson::SUCCESS) return true;
  std::string_view text;
  if (member.get(text) != simdjson::SUCCESS) return false;
  // The view points into the parser's document, so the text is copied to outlive it.
  out = std::string(text);
  return true;
}

vp::HttpResponse not_a_string(std::string_view key) {
  return bad_request_response(std::string(key) + " must be a string");
}

// A string as it is or an integer in decimal; other types give nothing.
std::string string_or_integer(const simdjson::dom::element& body, std::string_view key, bool* present = nullptr) {
  simdjson::dom::element member;
  // present reports that the key exists, not that its value was usable: {"episodeId": null} sets
  // it to true and still returns an empty text. handle_play_episode relies on that difference.
  const bool found = body.is_object() && body.get_object().at_key(key).get(member) == simdjson::SUCCESS;
  if (present) *present = found;
  if (!found) return {};
  if (member.is_string()) return std::string(member.get_string().value());
  if (member.is_int64()) return std::to_string(member.get_int64().value());
  return {};
}

std::optional<int64_t> integer_member(const simdjson::dom::element& body, std::string_view key) {
  simdjson::dom::element member;
  if (!body.is_object() || body.get_object().at_key(key).get(member) != simdjson::SUCCESS) return std::nullopt;
  // Only JSON integers count. 12.5 and the text "12" both give nothing, and the status handler
  // then uses 0.
  if (member.is_int64()) return member.get_int64().value();
  return std::nullopt;
}

// A season or an episode number under either spelling, as an integer or a
// text holding one; numbers below 0 are none.
std::optional<int64_t> episode_number(const simdjson::dom::element& body, std::string_view camel,
                                      std::string_view snake) {
  // The snake_case spelling is read when the camelCase one is missing, empty or of an unusable
  // type, so {"seasonNum": null, "season_num": "3"} gives 3. A camelCase -1 is usable text, so it
  // ends the search and gives none.
  std::string text = string_or_integer(body, camel);
  if (text.empty()) text = string_or_integer(body, snake);
  const auto number = whole_integer(text);
  return number && *number >= 0 ? number : std::nullopt;
}

vp::HttpResponse queued_answer(const char* message) {
  // The message goes into the JSON without escaping, so pass only literals free of quotes,
  // backslashes and control characters.
  return json_response(std::string("{\"success\":true,\"queued\":true,\"message\":\"") + message + "\"}");
}

vp::HttpResponse callback_answer(bool result) {
  // A callback that declines shows as success false in the body, not as an error response. queued
  // is false because the callback path puts nothing in the queue.
  return json_response(std::string("{\"success\":") + (result ? "true" : "false") + ",\"queued\":false}");
}

// The words the window reads as "the provider playing now", not as a name.
bool names_the_playing_provider(std::string provider) {
  // The cast to unsigned char is required, since std::tolower is undefined for negative values and
  // UTF-8 names contain such bytes where char is signed. The parameter is a copy, so the caller
  // keeps the original spelling.
  for (char& c : provider) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return provider == "tv" || provider == "live" || provider == "channels";
}

vp::HttpResponse unknown(std::string_view what, const std::string& id) {
  return json_failure_response(404, "Not Found", "Unknown " + std::string(what) + ": " + id);
}

// A 404 naming what the catalogue does not have, so the phone is told at
// once instead of the TV failing later; nothing when the catalogue has it or
// cannot tell (a kind it does not keep for that provider).
std::optional<vp::HttpResponse> missing_play_target(content::ReadConnections* readers, const std::string& provider,
                                                    std::optional<content::PlayItemKind> kind,
                                                    const std::string& id) {
  // With no readers, or with a word such as "Live" that stands for the current provider, there is
  // nothing to check against and the play request goes ahead.
  if (!readers || names_the_playing_provider(provider)) return std::nullopt;
  return readers->with([&](sqlite3* db) -> std::optional<vp::HttpResponse> {
    if (!db) return std::nullopt;
    const auto found = content::find_play_provider(db, provider);
    if (!found) return unknown("provider", provider);
    // Without a kind only the provider is checked. value_or(true) treats "cannot tell" as present,
    // so a 404 for an item needs a definite no from the catalogue.
    if (!kind || content::provider_has_item(db, *found, *kind, id).value_or(true)) return std::nullopt;
    switch (*kind) {
      case content::PlayItemKind::kChannel: return unknown("channel", id);
      case content::PlayItemKind::kMovie: return unknown("movie", id);
      case content::PlayItemKind::kSeries: return unknown("series", id);
    }
    return std::nullopt;
  });
}

std::optional<content::PlayItemKind> play_item_kind(const std::string& type) {
  // Only the canonical names are matched. handle_play folds "channels" and "movie" into them
  // before calling, otherwise the item check would be skipped for those aliases.
  if (type == "live") return content::PlayItemKind::kChannel;
  if (type == "vod") return content::PlayItemKind::kMovie;
  // A "series" play names an episode or a series: the store keeps no episodes.
  return std::nullopt;
}

}  // namespace

void ManagementApi::enqueue_control_command(ControlCommand command) {
  // kind and action are copied because the command is moved into the queue before the log line,
  // which also needs the id the queue hands out.
  const std::string kind = command.kind;
  const std::string action = command.action;
  const int64_t id = control_.enqueue(std::move(command));
  log::info("enqueue_control_command: id=" + std::to_string(id) + " kind=" + kind + " action=" + action, kComponent);
}

vp::HttpResponse ManagementApi::handle_control_next(const vp::HttpRequest& request) {
  // Taking a command removes it: a POST, never a GET a page could send.
  if (request.method != "POST") return vp::HttpResponse::not_found();
  // An empty queue is a successful answer with a null command, so a polling client can tell
  // "nothing to do" from a failed request.
  auto command = control_.next();
  vp::HttpResponse answer =
      json_response("{\"success\":true,\"command\":" + (command ? command->to_json() : std::string("null")) + "}");
  // The window polls a few times a second: only a command it takes is worth a line.
  answer.quiet_when_sent = !command;
  return answer;
}

vp::HttpResponse ManagementApi::handle_control_status(const vp::HttpRequest& request) {
  if (request.method != "POST") return vp::HttpResponse::not_found();
  simdjson::dom::parser parser;
  simdjson::dom::element body;
  if (auto error = parsers::parse_json(parser, request.body, body); error != simdjson::SUCCESS) {
    log::warning(std::string("control_status parse failed: ") + simdjson::error_message(error), kComponent);
    return bad_request_response("Invalid JSON");
  }
  ControlStatus status;
  simdjson::dom::element playing;
  // Stays false unless a boolean play state is found, and it alone decides whether the report is
  // accepted. The other fields have defaults.
  bool valid = false;
  if (body.is_object()) {
    auto object = body.get_object().value();
    // is_playing wins over isPlaying when both are sent. If it is present but not a boolean, the
    // report is refused even when isPlaying is valid.
    const bool has_snake = object.at_key("is_playing").get(playing) == simdjson::SUCCESS;
    if (has_snake || object.at_key("isPlaying").get(playing) == simdjson::SUCCESS) {
      valid = playing.is_bool();
      if (valid) status.is_playing = playing.get_bool().value();
    }
  }
  status.position = static_cast<int32_t>(integer_member(body, "position").value_or(0));
  status.duration = static_cast<int32_t>(integer_member(body, "duration").value_or(0));
  status.item_name = json_get_string(body, "item_name");
  status.item_type = json_get_string(body, "item_type");
  // handle_playback_status repeats this type to its clients, so a report without one is given a
  // non-empty word here.
  if (status.item_type.empty()) status.item_type = "unknown";
  status.is_muted = json_get_bool(body, "isMuted", false);
  // The status is stored only once it is known to be valid, so a refused report leaves the
  // previous one in place.
  if (valid) {
    control_.set_status(status);
    log::info(std::string("control_status updated: is_playing=") + (status.is_playing ? "true" : "false") +
                  " position=" + std::to_string(status.position) + " duration=" + std::to_string(status.duration) +
                  " item=" + status.item_name,
              kComponent);
  } else {
    log::warning("control_status ignored (missing/invalid is_playing fields)", kComponent);
    return bad_request_response("Missing or invalid is_playing");
  }
  return json_response("{\"success\":true}");
}

void ManagementApi::note_status_fallback(bool has_callbacks, bool has_status_callback) {
  // The console polls every 2 s: one line per 5 s, with the count of
  // answers in between.
  const std::optional<uint64_t> suppressed = fallback_log_.admit();
  if (!suppressed) return;
  log::warning("handle_playback_status: fallback api=" + std::to_string(reinterpret_cast<uintptr_t>(this)) +
                   " has_platform_callbacks=" + (has_callbacks ? "true" : "false") +
                   " has_status_cb=" + (has_status_callback ? "true" : "false") +
                   " suppressed=" + std::to_string(*suppressed),
               kComponent);
}

vp::HttpResponse ManagementApi::handle_playback_status(const vp::HttpRequest&) {
  // Three sources are tried in order: the platform's status callback, the last status posted to
  // handle_control_status, and a default one. A callback that returns nothing falls through to the
  // posted status.
  std::optional<ControlStatus> status;
  const auto callbacks = platform_callbacks();
  if (callbacks && callbacks->status) {
    if (auto reported = callbacks->status()) {
      // The values follow the member order of ControlStatus, so reordering that struct breaks this
      // line. The final false is fixed and not taken from the platform's report.
      status = ControlStatus{reported->is_playing, reported->position, reported->duration, reported->item_name,
                             reported->item_type, false};
      log::info("handle_playback_status: callback api=" + std::to_string(reinterpret_cast<uintptr_t>(this)) +
                    " is_playing=" + (status->is_playing ? "true" : "false") +
                    " position=" + std::to_string(status->position) + " duration=" + std::to_string(status->duration),
                kComponent);
    }
  }
  if (!status) status = control_.status();
  // Only the last resort is logged: neither a callback nor a posted status was available, and the
  // client gets default values with success still true.
  if (!status) {
    status = ControlStatus{};
    note_status_fallback(callbacks != nullptr, callbacks && callbacks->status);
  }
  json::JsonWriter writer;
  writer.begin_object();
  writer.field_bool("success", true);
  // The play state goes out under the same two spellings that handle_control_status accepts, and
  // the item's name and type appear again inside currentItem. Clients may read either form, so
  // keep the copies equal.
  writer.field_bool("is_playing", status->is_playing);
  writer.field_bool("isPlaying", status->is_playing);
  writer.field_int("position", status->position);
  writer.field_int("duration", status->duration);
  writer.field_string("item_name", status->item_name);
  writer.field_string("item_type", status->item_type);
  writer.field_bool("isMuted", status->is_muted);
  writer.key("currentItem");
  writer.begin_object();
  writer.field_string("name", status->item_name);
  writer.field_string("type", status->item_type);
  writer.end_object();
  writer.end_object();
  return json_response(writer.str());
}

vp::HttpResponse ManagementApi::handle_playback_control(const vp::HttpRequest& request, const std::string& action) {
  // A seek says by how much or where to: {"seconds": n} or {"position": n},
  // whole numbers. Read before anything is carried out or queued.
  std::optional<int64_t> seconds, position;
  // Only a seek needs a body; for the other actions it is not read. After this block at most one
  // of seconds and position is set, and a seek without either has already been refused.
  if (action == "seek") {
    simdjson::dom::parser parser;
    simdjson::dom::element body;
    if (!parse_body(parser, request.body, body)) return bad_request_response("Invalid JSON");
    if (!body.is_object()) return bad_request_response("Expected a JSON object with seconds or position");
    auto object = body.get_object().value();
    simdjson::dom::element member;
    int64_t value = 0;
    // The player takes 32-bit seconds.
    const auto whole_seconds = [&] {
      return member.get(value) == simdjson::SUCCESS && value >= INT32_MIN && value <= INT32_MAX;
    };
    // seconds takes precedence: {"seconds": -10, "position": 300} moves back by 10 and the
    // position is ignored. A seconds value of the wrong type is an error and does not fall back to
    // position.
    if (object.at_key("seconds").get(member) == simdjson::SUCCESS) {
      if (!whole_seconds()) return bad_request_response("seconds must be a whole number");
      seconds = value;
    } else if (object.at_key("position").get(member) == simdjson::SUCCESS) {
      if (!whole_seconds()) return bad_request_response("position must be a whole number");
      position = value;
    } else {
      return bad_request_response("Missing seconds or position");
    }
  }
  const auto callbacks = platform_callbacks();
  bool handled = false;
  if (callbacks) {
    if (action == "play" && callbacks->play) handled = callbacks->play();
    if (action == "pause" && callbacks->pause) handled = callbacks->pause();
    if (action == "stop" && callbacks->stop) handled = callbacks->stop();
    // The toggle is put together from three callbacks and needs them all. It pauses only when the
    // player reports that it is playing; when the state is unknown it plays.
    if (action == "play-pause" && callbacks->play && callbacks->pause && callbacks->status) {
      auto now = callbacks->status();
      handled = now && now->is_playing ? callbacks->pause() : callbacks->play();
    }
  }
  // A relative seek and an absolute one use different callbacks. The narrowing casts lose nothing
  // because both values were checked against the 32-bit range above.
  if (seconds && callbacks && callbacks->seek_rel) handled = callbacks->seek_rel(static_cast<int32_t>(*seconds));
  if (position && callbacks && callbacks->seek_abs) handled = callbacks->seek_abs(static_cast<int32_t>(*position));
  bool queued = false;
  // One playback callback is enough to make the host responsible for playback, even for actions it
  // has no callback for. With only play set, "pause" answers success false and queued false;
  // queueing it would leave a command for a UI that is not the player. Callbacks for other things,
  // such as remote alone, do not count.
  const bool host_plays = callbacks && (callbacks->status || callbacks->play || callbacks->pause || callbacks->stop ||
                                        callbacks->seek_rel || callbacks->seek_abs);
  if (!handled && !host_plays) {
    ControlCommand command;
    command.kind = "playback_control";
    command.action = action;
    // At most one of these is set, and only for a seek, so the consumer can tell a relative move
    // from an absolute one.
    command.seconds = seconds;
    command.position = position;
    enqueue_control_command(std::move(command));
    queued = true;
  }
  json::JsonWriter writer;
  writer.begin_object();
  // A queued command has been accepted: whether the player later carries it
  // out is the bridge's business, not a failure of this request.
  writer.field_bool("success", handled || queued);
  writer.field_string("action", action);
  writer.field_bool("queued", queued);
  writer.end_object();
  return json_response(writer.str());
}

vp::HttpResponse ManagementApi::handle_play(const vp::HttpRequest& request) {
  if (request.method != "POST") return vp::HttpResponse::not_found();
  simdjson::dom::parser parser;
  simdjson::dom::element body;
  if (!parse_body(parser, request.body, body)) return bad_request_response("Invalid JSON");
  std::string provider, type, id;
  // These three must be texts when present, so {"id": 5} is refused. The streamId and seriesId
  // fallbacks below also take integers, and 5 becomes "5".
  if (!strict_string(body, "provider", provider)) return not_a_string("provider");
  if (!strict_string(body, "type", type)) return not_a_string("type");
  if (!strict_string(body, "id", id)) return not_a_string("id");
  if (id.empty()) id = string_or_integer(body, "streamId");
  if (id.empty()) id = string_or_integer(body, "seriesId");
  // The aliases are folded before the catalogue check, the callback and the queue, so all three
  // see "vod" or "live".
  if (type == "movies" || type == "movie") type = "vod";
  if (type == "channels") type = "live";
  if (provider.empty() || type.empty() || id.empty()) {
    return bad_request_response("Missing required fields: provider, type, id");
  }
  // The catalogue is asked before the callback or the queue, so an unknown provider or item starts
  // nothing.
  if (auto missing = missing_play_target(readers_.get(), provider, play_item_kind(type), id)) return *missing;
  // When the platform has this callback its answer is final: a false is reported to the client and
  // the request is not queued as a second try.
  if (auto callbacks = platform_callbacks(); callbacks && callbacks->play_content) {
    return callback_answer(callbacks->play_content(provider, type, id));
  }
  // The members are filled by position: id, kind, action, provider, type, item id. The leading 0
  // is a placeholder, as enqueue returns the real id.
  ControlCommand command{0, "play_content", "", provider, type, id};
  // A channel started from here has the name the lists show for it, and
  // the category its history record is filed under.
  const auto stream_id = leading_integer(id);
  if (type == "live" && readers_ && stream_id) {
    // The lookup only adds to the command. If the provider or the channel is not found, name and
    // category stay unset and the command is queued all the same.
    readers_->with([&](sqlite3* db) {
      const auto known = content::find_play_provider(db, provider);
      if (!known) return;
      content::ChannelLocationQuery query;
      query.stream_id = *stream_id;
      query.provider_id = known->id;
      // Both flags are on because the channel was asked for by id; one that the lists leave out by
      // default should still get its name and category.
      query.include_hidden = true;
      query.include_adult = true;
      if (auto found = content::find_channel_location(db, query)) {
        command.name = found->channel_name;
        command.category_id = found->category_source_id;
      }
    });
  }
  enqueue_control_command(std::move(command));
  return queued_answer("Playback request queued");
}

vp::HttpResponse ManagementApi::handle_play_episode(const vp::HttpRequest& request) {
  if (request.method != "POST") return vp::HttpResponse::not_found();
  simdjson::dom::parser parser;
  simdjson::dom::element body;
  if (!parse_body(parser, request.body, body)) return bad_request_response("Invalid JSON");
  std::string provider, series_id, episode_id;
  if (!strict_string(body, "provider", provider)) return not_a_string("provider");
  if (!strict_string(body, "series_id", series_id)) return not_a_string("series_id");
  if (!strict_string(body, "episode_id", episode_id)) return not_a_string("episode_id");
  if (series_id.empty()) series_id = string_or_integer(body, "seriesId");
  if (episode_id.empty()) {
    // "id" is tried only when episodeId is absent. With {"episodeId": null, "id": "9"} the episode
    // id stays empty and the request is refused, rather than playing 9.
    bool has_camel = false;
    episode_id = string_or_integer(body, "episodeId", &has_camel);
    if (!has_camel) episode_id = string_or_integer(body, "id");
  }
  if (provider.empty() || series_id.empty() || episode_id.empty()) {
    return bad_request_response("Missing required fields: provider, series_id, episode_id");
  }
  // Only the provider and the series are checked. An episode id the series does not have passes
  // here and goes on to the callback or the queue.
  if (auto missing = missing_play_target(readers_.get(), provider, content::PlayItemKind::kSeries, series_id)) {
    return *missing;
  }
  if (auto callbacks = platform_callbacks(); callbacks && callbacks->play_episode) {
    return callback_answer(callbacks->play_episode(provider, series_id, episode_id));
  }
  // The two empty texts hold the places of type and item id, which an episode leaves unset; the
  // series and episode ids follow them. These too are positional.
  ControlCommand command{0, "play_episode", "", provider, "", "", series_id, episode_id};
  // The console sends what it showed of the episode: the window records it
  // by these where the catalogue cannot name it.
  strict_string(body, "seriesName", command.name);
  // These details are optional: a season or episode number that cannot be read stays unset and
  // does not fail the request. They travel only with a queued command, since the callback above
  // takes just the three ids.
  command.season = episode_number(body, "seasonNum", "season_num");
  command.episode = episode_number(body, "episodeNum", "episode_num");
  enqueue_control_command(std::move(command));
  return queued_answer("Episode playback request queued");
}

}  // namespace catalog::api

namespace catalog::api {

namespace {

// text is a view, so entries must point at storage that lasts as long as the table, as the string
// literals below do.
struct RemoteName {
  std::string_view text;
  vyk::api::RemoteAction action;
};

// Several spellings may share one action, but each text should appear once. The match is
// case-sensitive, so "playPause" is known and "PlayPause" is not.
constexpr RemoteName kRemoteNames[] = {
    {"up", vyk::api::RemoteAction::kUp},
    {"down", vyk::api::RemoteAction::kDown},
    {"left", vyk::api::RemoteAction::kLeft},
    {"right", vyk::api::RemoteAction::kRight},
    {"select", vyk::api::RemoteAction::kSelect},
    {"back", vyk::api::RemoteAction::kBack},
    {"play_pause", vyk::api::RemoteAction::kPlayPause},
    {"play-pause", vyk::api::RemoteAction::kPlayPause},
    {"playPause", vyk::api::RemoteAction::kPlayPause},
    {"rewind", vyk::api::RemoteAction::kRewind},
    {"rw", vyk::api::RemoteAction::kRewind},
    {"fast_forward", vyk::api::RemoteAction::kFastForward},
    {"fast-forward", vyk::api::RemoteAction::kFastForward},
    {"ff", vyk::api::RemoteAction::kFastForward},
    {"mute", vyk::api::RemoteAction::kMute},
    {"stop", vyk::api::RemoteAction::kStop},
    {"home", vyk::api::RemoteAction::kHome},
    {"menu", vyk::api::RemoteAction::kMenu},
    {"volume_up", vyk::api::RemoteAction::kVolumeUp},
    {"volume-up", vyk::api::RemoteAction::kVolumeUp},
    {"volumeUp", vyk::api::RemoteAction::kVolumeUp},
    {"volume_down", vyk::api::RemoteAction::kVolumeDown},
    {"volume-down", vyk::api::RemoteAction::kVolumeDown},
    {"volumeDown", vyk::api::RemoteAction::kVolumeDown},
};

}  // namespace

vp::HttpResponse ManagementApi::handle_remote_press(const vp::HttpRequest& request) {
  if (request.method != "POST") return vp::HttpResponse::not_found();
  simdjson::dom::parser parser;
  simdjson::dom::element body;
  if (!parse_body(parser, request.body, body)) return bad_request_response("Invalid JSON");
  simdjson::dom::element member;
  if (!body.is_object() || body.get_object().at_key("action").get(member) != simdjson::SUCCESS) {
    return bad_request_response("Missing action");
  }
  std::string_view action_text;
  if (member.get(action_text) != simdjson::SUCCESS) return bad_request_response("action must be a string");
  const std::string text(action_text);
  const RemoteName* found = nullptr;
  // The loop runs to the end, so with a repeated text the last entry would win. The texts are
  // distinct, which leaves at most one match.
  for (const auto& name : kRemoteNames) {
    if (name.text == text) found = &name;
  }
  // Unknown names are refused before the callback or the queue is reached, so the queue receives
  // only texts found in the table.
  if (!found) return bad_request_response("Unknown action: " + text);
  if (auto callbacks = platform_callbacks(); callbacks && callbacks->remote) {
    // The callback gets the resolved action, so "ff" and "fast-forward" are the same to it. A
    // press it does not handle is answered with success false and is not queued.
    const bool handled = callbacks->remote(found->action);
    log::info("handle_remote_press: action=" + text + " handled=" + (handled ? "true" : "false") +
                  " api=" + std::to_string(reinterpret_cast<uintptr_t>(this)),
              kComponent);
    return callback_answer(handled);
  }
  // Queued as sent: the UI's bridge knows the aliases too.
  enqueue_control_command(ControlCommand{0, "remote_action", text});
  return json_response("{\"success\":true,\"queued\":true}");
}

vp::HttpResponse ManagementApi::handle_hide_instructions(const vp::HttpRequest& request) {
  if (request.method != "POST") return vp::HttpResponse::not_found();
  // {"hide": bool}; anything else shows them (false), as a log-out does.
  bool hide = false;
  simdjson::dom::parser parser;
  simdjson::dom::element body;
  // A body that cannot be parsed is not an error here: hide keeps its false and the callback still
  // runs with it.
  if (parse_body(parser, request.body, body)) hide = json_get_bool(body, "hide", false);
  // Without this callback nothing happens and nothing is queued, yet the answer is still success.
  if (auto callbacks = platform_callbacks(); callbacks && callbacks->hide_instructions) {
    callbacks->hide_instructions(hide);
  }
  return json_response("{\"success\":true}");
}

vp::HttpResponse ManagementApi::handle_shutdown(const vp::HttpRequest& request) {
  if (request.method != "POST") return vp::HttpResponse::not_found();
  auto callbacks = platform_callbacks();
  // A shutdown is not queued for the UI: a host without the callback gets an error, so the client
  // knows nothing will stop.
  if (!callbacks || !callbacks->shutdown) return json_error_response("Shutdown not supported");
  // The answer is built after the callback returns, so a callback that ends the process on the
  // spot would leave the client without one.
  callbacks->shutdown();
  return json_response("{\"success\":true}");
}

}  // namespace catalog::api
