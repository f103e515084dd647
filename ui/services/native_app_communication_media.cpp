// The channel client's media switch and seeks: `setMedia` with its proxy
// step and its one-in-flight queue, the debounced seek and the resume seek.
#include <cmath>
#include <utility>

#include "frame/credential_mask.h"
#include "services/buffering_indicator_model.h"
#include "services/host_requests.h"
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

bool isLocalFile(const QString& url) {
  if (url.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) return true;
  return url.startsWith('/');
}

bool isLoopback(const QString& url) {
  return url.startsWith(QLatin1String("http://127.0.0.1")) || url.startsWith(QLatin1String("http://localhost"));
}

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

void answerPrepareLocalProxy(toolkit::WindowContext& context, const PrepareForPlayback& prepare,
                             std::weak_ptr<bool> alive, const EncodableValue& args,
                             toolkit::messaging::MethodResult result) {
  const auto* map = args.get_if<EncodableMap>();
  const EncodableValue* urlValue = map ? map->find("url") : nullptr;
  const auto* urlText = urlValue ? urlValue->get_if<std::string>() : nullptr;
  const QString url = urlText ? QString::fromStdString(*urlText) : QString();
  if (url.isEmpty() || isLoopback(url) || !prepare) return result.success();
  std::optional<MediaHeaders> headers;
  if (const EncodableValue* given = map->find("headers"); given && given->is<EncodableMap>()) {
    MediaHeaders texts;
    const QVariantMap values = toVariant(*given).toMap();
    for (auto it = values.cbegin(); it != values.cend(); ++it) texts.insert(it.key(), it.value().toString());
    headers = texts;
  }
  Globals& state = globals(context);
  const int64_t seek =
      !state.currentLiveStream() && state.initialSeekPositionMs >= 1 ? state.initialSeekPositionMs : 0;
  toolkit::WindowContext* window = &context;
  prepare(headers, inferMediaTypeFromUrl(url), url, seek)
      .then(
          nullptr,
          [window, alive, result](const std::optional<LocalProxyMediaDescriptor>& descriptor) {
            if (alive.expired() || !descriptor) return result.success();
            PlaybackService& playback = globals(*window).playbackService();
            playback.upstreamUrl = descriptor->originalUrl;
            playback.mediaId = descriptor->mediaId;
            result.success(toEncodable(descriptor->toMetadata()));
          },
          [result](const toolkit::FutureError& error) {
            logW(QStringLiteral("NativeAppCommunication: prepareLocalProxy failed: ") +
                 QString::fromStdString(error.message));
            result.success();
          });
}

std::optional<QString> NativeAppCommunication::queuedUrl() const {
  return queued_ ? std::optional<QString>(queued_->url) : std::nullopt;
}

void NativeAppCommunication::clearMedia() {
  // The host refuses an empty address ("URL is required"): the player is
  // stopped instead. No progress is saved, since the reset has just emptied
  // the history, and no queued switch may start a video after it.
  queued_.reset();
  media_url_.clear();
  switch_loading_.cancel();
  clearWaitingForRendering();
  fireAndForget(player_channel::method::kStop);
  isStoppedNotifier.setValue(true);
  playing.setValue(false);
  updateCachedPlayingState(false);
}

Future<Done> NativeAppCommunication::setMedia(const QString& url,
                                              const std::optional<LocalProxyMediaDescriptor>& localProxy) {
  Promise<Done> done;
  BufferingIndicatorModel& spinner = indicator();
  if (spinner.state() == IndicatorState::seeking) {
    logI(QStringLiteral("NativeAppCommunication: setMedia called during seeking - preserving seeking indicator"));
  } else {
    clearWaitingForRendering();
    const bool showing = spinner.isVisible() &&
                         (spinner.state() == IndicatorState::loading || spinner.state() == IndicatorState::buffering);
    if (!showing) {
      spinner.hide(QStringLiteral("new_media_starting"));
      switch_loading_ = context_.clock().start(toolkit::Millis(50),
                                               [this] { indicator().showLoading(QStringLiteral("Loading...")); });
    }
  }
  PlaybackService& playback = g().playbackService();
  const std::optional<QString> previous = playback.mediaId;
  playback.mediaId.reset();
  const QString effective = localProxy ? localProxy->localUrl : url;
  std::weak_ptr<bool> alive = alive_;

  const bool live = playback.isLiveStream;
  if (!url.isEmpty() && live && !isLocalFile(effective) && !isLoopback(url) && !localProxy &&
      ports_.prepareLiveStream) {
    ports_.prepareLiveStream(g().currentStreamId, g().currentProviderName(), url)
        .then(
            nullptr,
            [this, alive, done, url, effective, previous](const std::optional<QString>& answer) {
              if (alive.expired()) return done.complete({});
              QString chosen = effective;
              if (answer && !answer->isEmpty()) {
                chosen = *answer;
                logI(QStringLiteral("NativeAppCommunication: Using native IPTV proxy: ") + masked(chosen));
              }
              continueSetMedia(url, std::nullopt, chosen, previous);
              done.complete({});
            },
            [this, alive, done, url, effective, previous](const toolkit::FutureError& error) {
              if (alive.expired()) return done.complete({});
              logE(QStringLiteral("NativeAppCommunication: Failed to start native IPTV proxy: ") +
                   QString::fromStdString(error.message));
              continueSetMedia(url, std::nullopt, effective, previous);
              done.complete({});
            });
    return done.future();
  }
  if (!localProxy && !live && !url.isEmpty() && !isLoopback(url) && !isLocalFile(url) && ports_.prepareForPlayback) {
    const QString source = playback.upstreamUrl.isEmpty() ? url : playback.upstreamUrl;
    std::optional<MediaHeaders> headers;
    if (!playback.playbackHeaderOverrides.isEmpty()) {
      headers = playback.playbackHeaderOverrides;
    } else if (!g().defaultHeaders.isEmpty()) {
      headers = g().defaultHeaders;
    }
    const int64_t seek = g().initialSeekPositionMs >= 1 ? g().initialSeekPositionMs : 0;
    ports_.prepareForPlayback(headers, inferMediaTypeFromUrl(source), source, seek)
        .then(
            nullptr,
            [this, alive, done, url, effective, previous, source](
                const std::optional<LocalProxyMediaDescriptor>& descriptor) {
              if (alive.expired()) return done.complete({});
              if (descriptor) {
                g().playbackService().upstreamUrl = descriptor->originalUrl;
                logI(QStringLiteral("NativeAppCommunication: Auto-created local proxy (") + descriptor->mediaId +
                     QStringLiteral(") for ") + masked(source) + QStringLiteral(" -> ") + descriptor->localUrl);
                continueSetMedia(url, descriptor, descriptor->localUrl, previous);
              } else {
                continueSetMedia(url, std::nullopt, effective, previous);
              }
              done.complete({});
            },
            [this, alive, done, url, effective, previous](const toolkit::FutureError& error) {
              if (alive.expired()) return done.complete({});
              logW(QStringLiteral("NativeAppCommunication: Auto proxy setup failed: ") +
                   QString::fromStdString(error.message));
              continueSetMedia(url, std::nullopt, effective, previous);
              done.complete({});
            });
    return done.future();
  }
  continueSetMedia(url, localProxy, effective, previous);
  done.complete({});
  return done.future();
}

void NativeAppCommunication::continueSetMedia(const QString& url, std::optional<LocalProxyMediaDescriptor> descriptor,
                                              QString effective, std::optional<QString> previous) {
  media_url_ = effective;
  if (switch_in_flight_) {
    const int64_t elapsed = (context_.clock().now() - in_flight_started_at_).count() / 1000;
    const bool force = in_flight_url_ && *in_flight_url_ != effective && elapsed > 2;
    if (!force) {
      queued_ = QueuedMedia{effective, descriptor};
      logI(QStringLiteral("NativeAppCommunication: Queued setMedia (previous switch in-flight)"));
      return;
    }
    logW(QStringLiteral("NativeAppCommunication:  CIRCUIT BREAKER: Different URL (%1 vs %2) after %3s timeout - "
                        "forcing media switch reset")
             .arg(masked(effective), masked(*in_flight_url_))
             .arg(elapsed));
    onMediaSwitchCompleted();
  }
  startSwitch(url, descriptor, effective, previous);
}

void NativeAppCommunication::startSwitch(const QString&, const std::optional<LocalProxyMediaDescriptor>& descriptor,
                                         const QString& effective, const std::optional<QString>& previous) {
  if (std::exchange(view_hidden_by_stop_, false)) fireAndForget(player_channel::method::kShowVexelView);
  switch_in_flight_ = true;
  in_flight_url_ = effective;
  in_flight_started_at_ = context_.clock().now();
  slow_switch_timer_ = context_.clock().start(toolkit::Millis(3000), [] {
    logI(QString::fromUtf8("NativeAppCommunication: setMedia taking > 3s (likely native teardown). Waiting\u2026"));
  });
  PlaybackService& playback = g().playbackService();
  if (descriptor) {
    if (previous && *previous != descriptor->mediaId && ports_.releaseMedia) ports_.releaseMedia(*previous);
    playback.mediaId = descriptor->mediaId;
  } else if (previous && ports_.releaseMedia) {
    ports_.releaseMedia(*previous);
  }
  // A new media gets its own track report and its own automatic choice.
  tracks_requested_for_media_ = false;
  played_for_media_ = false;
  audio_chosen_for_media_ = false;
  chosen_audio_track_.reset();
  subtitle_chosen_for_media_ = false;

  namespace key = player_channel::media;
  EncodableMap media;
  media.set(key::kUrl, effective.toStdString());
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
              onMediaSwitchCompleted();
            }
          },
          [this, alive](const toolkit::FutureError& error) {
            if (alive.expired()) return;
            logW(QStringLiteral("NativeAppCommunication: setMedia failed: ") + QString::fromStdString(error.message));
            indicator().hide(QStringLiteral("set_media_error"));
            onMediaSwitchCompleted();
          });
}

void NativeAppCommunication::onMediaSwitchCompleted() {
  switch_in_flight_ = false;
  in_flight_url_.reset();
  in_flight_started_at_ = toolkit::Millis(0);
  slow_switch_timer_.cancel();
  std::optional<QueuedMedia> next = std::move(queued_);
  queued_.reset();
  if (next && !next->url.isEmpty()) {
    logI(QStringLiteral("NativeAppCommunication: Processing queued setMedia for URL: ") + masked(next->url));
    QPointer<NativeAppCommunication> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, next] {
          if (!self) return;
          self->setMedia(next->url, next->descriptor);
        },
        Qt::QueuedConnection);
  }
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
  waiting_for_rendering_ = true;
  render_target_ = target;
  waiting_since_ = context_.clock().now();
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
