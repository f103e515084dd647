// The channel client's media switch and seeks: `setMedia` through its proxy
// step and its one-in-flight queue, the debounced seek and the resume seek.
#include <cmath>

#include "frame/credential_mask.h"
#include "services/buffering_indicator_model.h"
#include "services/native_app_communication.h"
#include "state/globals.h"
#include "utils/codec_variant.h"
#include "utils/logger.h"
#include "window_context/window_context.h"

namespace app {

using toolkit::Done;
using toolkit::Future;
using toolkit::Promise;
using toolkit::codec::EncodableMap;
using toolkit::codec::EncodableValue;

namespace {

QString masked(const QString& text) {
  return QString::fromStdString(::catalog::log::mask_credentials(text.toStdString()));
}

// The media map as a log line, its URLs masked.
QString describeMedia(const EncodableMap& media) {
  QStringList parts;
  for (const auto& [key, value] : media.entries()) {
    const QString k = QString::fromStdString(key.as<std::string>());
    parts << k + QStringLiteral(": ") + masked(QString::fromStdString(toolkit::codec::describe(value)));
  }
  return QStringLiteral("{") + parts.join(QStringLiteral(", ")) + QStringLiteral("}");
}

QString resumeText(int64_t positionMs) {
  const int64_t seconds = positionMs / 1000;
  return QStringLiteral("Resuming at %1:%2...").arg(seconds / 60).arg(seconds % 60, 2, 10, QChar('0'));
}

}  // namespace

void NativeAppCommunication::clearMedia() {
  // The host refuses an empty address ("URL is required"): the player is
  // stopped instead. No progress is saved, since the reset has just emptied
  // the history, and no queued switch may start a video after it.
  switches_.clear();
  media_url_.clear();
  spinner_.cancelLoading();
  spinner_.clearWaiting();
  fireAndForget(player_channel::method::kStop);
  isStoppedNotifier.setValue(true);
  playing.setValue(false);
  updateCachedPlayingState(false);
}

Future<Done> NativeAppCommunication::setMedia(const QString& url,
                                              const std::optional<LocalProxyMediaDescriptor>& localProxy) {
  spinner_.mediaRequested();
  PlaybackService& playback = g().playbackService();
  const std::optional<QString> previous = playback.mediaId;
  playback.mediaId.reset();
  std::optional<Future<PlaybackRoute>> step = proxy_.prepare(url, localProxy);
  if (!step) {
    switchTo(PlaybackProxyChoice::direct(url, localProxy), previous);
    return Future<Done>::ready({});
  }
  Promise<Done> done;
  std::weak_ptr<bool> alive = alive_;
  step->then(nullptr, [this, alive, done, previous](const PlaybackRoute& route) {
    if (!alive.expired()) switchTo(route, previous);
    done.complete({});
  });
  return done.future();
}

void NativeAppCommunication::switchTo(const PlaybackRoute& route, const std::optional<QString>& previous) {
  media_url_ = route.url;
  if (switches_.admit({route.url, route.descriptor})) sendMedia(route, previous);
}

void NativeAppCommunication::sendMedia(const PlaybackRoute& route, const std::optional<QString>& previous) {
  PlaybackService& playback = g().playbackService();
  proxy_.releaseReplaced(previous, route);
  const std::optional<LocalProxyMediaDescriptor>& descriptor = route.descriptor;
  if (descriptor) playback.mediaId = descriptor->mediaId;
  // A new media gets its own track report and its own automatic choice.
  tracks_.newMedia();
  played_for_media_ = false;

  namespace key = player_channel::media;
  EncodableMap media;
  media.set(key::kUrl, route.url.toStdString());
  media.set(key::kIsLiveStream, playback.isLiveStream);
  media.set(key::kSupportsTimeshift, false);
  media.set(key::kIsInTimeshiftMode, playback.isInTimeshiftMode);
  media.set(key::kNetworkCacheMs, int64_t{descriptor ? 300 : g().networkCacheDurationMs()});
  media.set(key::kLocalVodProxyEnabled, descriptor.has_value());
  media.set(key::kPreferHighestQuality, g().preferHighQualityStreams());
  if (g().initialSeekPositionMs > 0 && !playback.isLiveStream)
    media.set(key::kInitialSeekPositionMs, int64_t{g().initialSeekPositionMs});
  if (descriptor) {
    playback.upstreamUrl = descriptor->originalUrl;
    media.set(key::kOriginalUrl, descriptor->originalUrl.toStdString());
    media.set(key::kPlayerProfile, key::kFullscreenProfile);
    media.set(key::kLocalProxy, toEncodable(descriptor->toMetadata()));
  }
  logI(QStringLiteral("NativeAppCommunication: Sending media data: ") + describeMedia(media));
  std::weak_ptr<bool> alive = alive_;
  invokeMethod(player_channel::method::kSetMedia, media)
      .then(
          nullptr,
          [this, alive](const EncodableValue& reply) {
            if (alive.expired()) return;
            logI(QStringLiteral("NativeAppCommunication: setMedia reply: ") +
                 QString::fromStdString(toolkit::codec::describe(reply)));
            const bool* flag = reply.get_if<bool>();
            if (flag && !*flag) {
              indicator().hide(QStringLiteral("set_media_failed"));
              switches_.complete();
            }
          },
          [this, alive](const toolkit::FutureError& error) {
            if (alive.expired()) return;
            logW(QStringLiteral("NativeAppCommunication: setMedia failed: ") + QString::fromStdString(error.message));
            indicator().hide(QStringLiteral("set_media_error"));
            switches_.complete();
          });
}

// ------------------------------------------------------------------ seeks

bool NativeAppCommunication::seekTo(int64_t positionMs) {
  if (positionMs < 0) {
    logW(QStringLiteral("NativeAppCommunication: Invalid seek position: %1 ms").arg(positionMs));
    return false;
  }
  indicator().showSeeking();
  pending_seek_ = positionMs;
  seek_debounce_ = context_.clock().start(toolkit::Millis(100), [this] { runDebouncedSeek(); });
  return true;
}

void NativeAppCommunication::runDebouncedSeek() {
  if (!pending_seek_) return;
  const int64_t target = *pending_seek_;
  pending_seek_.reset();
  spinner_.awaitPosition(target);
  std::weak_ptr<bool> alive = alive_;
  auto finish = [this, alive, target] {
    if (alive.expired()) return;
    if (!g().currentLiveStream()) {
      g().playbackService().positionMs = target;
      g().playbackService().saveToPrefs();
    }
    const int64_t duration = g().currentStreamTotalDurationMillis.value_or(0);
    if (duration > 0) playbackProgressNotifier.setValue(std::clamp(double(target) / double(duration), 0.0, 1.0));
    indicator().onPlaybackProgress(target);
    indicator().hide(QStringLiteral("seek_completed"));
  };
  auto send = [this, alive, target, finish](bool paused) {
    if (alive.expired()) return;
    invokeMethod(player_channel::method::kSeekTo, EncodableMap{{"positionMs", int64_t{target}}})
        .then(
            nullptr,
            [this, alive, paused, finish](const EncodableValue& reply) {
              if (alive.expired()) return;
              const bool* flag = reply.get_if<bool>();
              if (flag && !*flag) {
                logW(QStringLiteral("NativeAppCommunication: Error during seek: Native seekTo returned false"));
                indicator().hide(QStringLiteral("seek_error"));
                return;
              }
              if (paused) {
                context_.clock().singleShot(toolkit::Millis(200), this, [this, finish] {
                  play();
                  finish();
                });
                return;
              }
              finish();
            },
            [this, alive](const toolkit::FutureError& error) {
              if (alive.expired()) return;
              logW(QStringLiteral("NativeAppCommunication: Error during seek: ") +
                   QString::fromStdString(error.message));
              indicator().hide(QStringLiteral("seek_error"));
            });
  };
  isPlaying().then(nullptr, [this, alive, target, send](const bool& nowPlaying) {
    if (alive.expired()) return;
    getPosition().then(nullptr, [this, alive, target, send, nowPlaying](const int64_t& position) {
      if (alive.expired()) return;
      if (nowPlaying && std::llabs(position - target) > 30000) {
        logI(QStringLiteral("NativeAppCommunication: Temporarily pausing for large seek"));
        pause();
        context_.clock().singleShot(toolkit::Millis(50), this, [send] { send(true); });
        return;
      }
      send(false);
    });
  });
}

Future<bool> NativeAppCommunication::seekToInitialPosition(int64_t positionMs) {
  if (positionMs < 1) {
    logI(QStringLiteral("NativeAppCommunication: Skipping initial seek (positionMs <= 0)"));
    return Future<bool>::ready(false);
  }
  indicator().showLoading(resumeText(positionMs));
  struct Attempt {
    Promise<bool> result;
    bool settled = false;
    toolkit::Timer timeout;
  };
  auto attempt = std::make_shared<Attempt>();
  std::weak_ptr<bool> alive = alive_;
  auto settle = [this, alive, attempt](bool ok) {
    if (attempt->settled) return;
    attempt->settled = true;
    attempt->timeout.cancel();
    if (!alive.expired()) {
      initial_seek_confirmed_ = nullptr;
      if (!playing.value()) indicator().showLoading(QStringLiteral("Loading..."));
    }
    attempt->result.complete(ok);
  };
  initial_seek_confirmed_ = [settle] { settle(true); };
  attempt->timeout = context_.clock().start(toolkit::Millis(5000), [settle] {
    logW(QStringLiteral("NativeAppCommunication: Seek operation timed out after 5 seconds"));
    settle(false);
  });
  auto sendOnce = std::make_shared<std::function<void(int)>>();
  *sendOnce = [this, alive, positionMs, settle, sendOnce](int tries) {
    if (alive.expired()) return;
    invokeMethod(player_channel::method::kSeekToInitialPosition, EncodableMap{{"positionMs", int64_t{positionMs}}})
        .then(
            nullptr,
            [this, alive, tries, settle, sendOnce](const EncodableValue& reply) {
              const bool* flag = reply.get_if<bool>();
              if (!(flag && !*flag)) return;  // sent: the host's confirmation completes it
              logW(QStringLiteral("NativeAppCommunication: Native seekToInitialPosition returned false"));
              if (alive.expired()) return;
              if (tries >= 2) {
                logW(QStringLiteral("NativeAppCommunication: Failed to perform initial seek after 2 attempts"));
                return settle(false);
              }
              context_.clock().singleShot(toolkit::Millis(500), this, [sendOnce, tries] { (*sendOnce)(tries + 1); });
            },
            [this, alive, tries, settle, sendOnce](const toolkit::FutureError&) {
              if (alive.expired()) return;
              if (tries >= 2) {
                logW(QStringLiteral("NativeAppCommunication: Failed to perform initial seek after 2 attempts"));
                return settle(false);
              }
              context_.clock().singleShot(toolkit::Millis(500), this, [sendOnce, tries] { (*sendOnce)(tries + 1); });
            });
  };
  (*sendOnce)(1);
  Future<bool> result = attempt->result.future();
  // Break the self-reference once the attempt is over.
  result.then(nullptr, [sendOnce](const bool&) { *sendOnce = nullptr; });
  return result;
}

}  // namespace app
