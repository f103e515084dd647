/*
 * Turns player operations into method calls to the host and its replies into plain values.
 * Requests go through one helper that folds each failed reply into an empty optional, and the
 * getters replace that with their fallback. The playing and stopped flags change as soon as a
 * command is issued, without waiting for the host; a later `isPlaying` answer corrects the playing
 * flag.
 */
#include "services/control_player.h"

#include <cmath>

#include "messenger/method_channel.h"

namespace app {

using toolkit::codec::EncodableMap;
using toolkit::codec::EncodableValue;
using toolkit::codec::MethodReply;

namespace {

// The answer's value, or none for an error or a missing handler.
toolkit::Future<std::optional<EncodableValue>> call(toolkit::messaging::MethodChannel& channel, const char* method,
                                                    const EncodableValue& arguments = {}) {
  toolkit::Promise<std::optional<EncodableValue>> promise;
  // The handler keeps its own copy of the promise, since the reply may come after this function
  // has returned.
  channel.invoke_method(method, arguments, [promise](const MethodReply& reply) {
    if (reply.kind == MethodReply::Kind::success) {
      promise.complete(reply.value);
    } else {
      promise.complete(std::nullopt);
    }
  });
  return promise.future();
}

// Takes either integer width or a double, which loses its fraction (1234.9 becomes 1234). Other
// types give none, so callers treat them like a failed call.
std::optional<int64_t> integerOf(const std::optional<EncodableValue>& value) {
  if (!value) return std::nullopt;
  if (const auto* v = std::get_if<int32_t>(&*value)) return *v;
  if (const auto* v = std::get_if<int64_t>(&*value)) return *v;
  if (const auto* v = std::get_if<double>(&*value)) return static_cast<int64_t>(*v);
  return std::nullopt;
}

}  // namespace

HostControlPlayer::HostControlPlayer(toolkit::messaging::BinaryMessenger& messenger)
    : channel_(std::make_unique<toolkit::messaging::MethodChannel>(messenger, "org.orvel.player/communicate")) {}

// Defined here because the header only forward-declares `MethodChannel`, and the `unique_ptr`
// needs the full type to delete it.
HostControlPlayer::~HostControlPlayer() = default;

void HostControlPlayer::play() {
  *playing_ = true;
  stopped_ = false;
  call(*channel_, "play");
}
void HostControlPlayer::pause() {
  *playing_ = false;
  call(*channel_, "pause");
}
void HostControlPlayer::stop() {
  *playing_ = false;
  stopped_ = true;
  call(*channel_, "stop");
}
void HostControlPlayer::playPause() {
  *playing_ = !*playing_;
  call(*channel_, "playPause");
}
void HostControlPlayer::seekTo(int64_t ms) {
  if (ms < 0) return;
  // The limit is applied before the narrowing cast, so a position above 2147483647 ms is sent as
  // that value instead of wrapping to a negative one.
  call(*channel_, "seekTo", EncodableMap{{EncodableValue("positionMs"), EncodableValue(static_cast<int32_t>(std::min<int64_t>(ms, INT32_MAX)))}});
}
toolkit::Future<int64_t> HostControlPlayer::getPosition() {
  return call(*channel_, "getPosition").map([](const std::optional<EncodableValue>& v) { return integerOf(v).value_or(0); });
}
toolkit::Future<int64_t> HostControlPlayer::getDuration() {
  return call(*channel_, "getDuration").map([](const std::optional<EncodableValue>& v) { return integerOf(v).value_or(0); });
}
toolkit::Future<bool> HostControlPlayer::isPlaying() {
  // The fallback is the flag as it stood when the question was asked. The handler captures the
  // shared flag and not `this`, so it can still write it after the player is gone.
  const bool cached = *playing_;
  std::shared_ptr<bool> flag = playing_;
  return call(*channel_, "isPlaying").map([cached, flag](const std::optional<EncodableValue>& v) {
    const bool* answer = v ? std::get_if<bool>(&*v) : nullptr;
    if (!answer) return cached;
    *flag = *answer;
    return *answer;
  });
}
toolkit::Future<double> HostControlPlayer::getVolume() {
  return call(*channel_, "getVolume").map([](const std::optional<EncodableValue>& v) {
    const auto percent = integerOf(v);
    // The host counts in whole percent: 55 becomes 0.55.
    return percent ? static_cast<double>(*percent) / 100.0 : 1.0;
  });
}
void HostControlPlayer::setVolume(double level) {
  // Rounding matters: 0.29 * 100 is slightly below 29 in binary and a plain cast would send 28.
  // Levels outside 0 to 1 are clamped first, so 1.7 sends 100.
  const int32_t percent = static_cast<int32_t>(std::lround(std::clamp(level, 0.0, 1.0) * 100));
  call(*channel_, "setVolume", EncodableMap{{EncodableValue("level"), EncodableValue(percent)}});
}
toolkit::Future<toolkit::Done> HostControlPlayer::setMedia(const QString& url) {
  *playing_ = true;
  stopped_ = false;
  // The future completes on a failed reply too, so completion does not tell that the media opened.
  return call(*channel_, "setMedia", EncodableMap{{EncodableValue("URL"), EncodableValue(url.toStdString())}})
      .map([](const std::optional<EncodableValue>&) { return toolkit::Done{}; });
}

}  // namespace app
