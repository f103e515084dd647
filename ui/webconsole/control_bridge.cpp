/*
 * Takes commands from the local server, carries them out on the window's player, shell and
 * navigator, and reports the player's state back. start() runs a timer whose poll() fetches a
 * command, gives it to execute() and, when that future completes, may push a status; in_flight_
 * keeps further polls out until then. Play commands first obtain a local address, then write the
 * playback record, then hand the address to the player. Many answers come in a later turn, so work
 * that touches the bridge from a callback holds a copy of alive_ and checks it first.
 */
#include "webconsole/control_bridge.h"

#include <algorithm>
#include <cmath>

#include <QHash>
#include <QJsonDocument>
#include <QUrl>

#include "catalog/catalog_service.h"
#include "catalog/catalog_window.h"
#include "focus/focus_manager.h"
#include "navigator/navigator.h"
#include "playback/video_control.h"
#include "ports/shell_screens.h"
#include "records/channel_launch.h"
#include "records/playback_rules.h"
#include "rest/rest_client.h"
#include "services/local_vod_proxy_manager.h"
#include "services/native_app_communication.h"
#include "state/globals.h"
#include "state/navigation_service.h"
#include "state/playback_record.h"
#include "state/playing_channel.h"
#include "utils/bidi_isolate.h"
#include "utils/logger.h"
#include "utils/toasts.h"
#include "webconsole/console_launch_record.h"
#include "webconsole/control_player.h"
#include "window_context/window_context.h"
#include "zenthra/off_gui.h"
#include "zenthra/vod_proxy.h"

namespace app {

using toolkit::Done;
using toolkit::Future;
using toolkit::FutureError;
using toolkit::Promise;

namespace {

const QString kTag = QStringLiteral("LOCAL_PROXY");

// Lets a command carry an id as a number or as text: 12 and "12" both give "12". Null, arrays and
// objects give an empty text, which the callers treat as a missing field.
QString textOf(const QJsonValue& value) {
  if (value.isString()) return value.toString();
  if (value.isDouble()) {
    const double d = value.toDouble();
    return d == std::floor(d) ? QString::number(static_cast<qint64>(d)) : QString::number(d);
  }
  if (value.isBool()) return value.toBool() ? "true" : "false";
  return {};
}

// The whole text has to be an integer apart from spaces around it: " 42 " gives 42, while "42a",
// "4.2" and an empty text give no value.
std::optional<int64_t> integerOf(const QString& text) {
  bool ok = false;
  const qint64 value = text.trimmed().toLongLong(&ok);
  return ok ? std::optional<int64_t>(value) : std::nullopt;
}

// Clamps while the value is still a double, because casting a double outside the 64-bit range is
// undefined. With a low bound of 0, 12.9 gives 12 and -3.9 gives 0.
int64_t clampSeconds(double seconds, int64_t low) {
  return static_cast<int64_t>(std::clamp(std::trunc(seconds), static_cast<double>(low),
                                         static_cast<double>(ControlBridge::kMaxSeconds)));
}

Future<Done> done() { return Future<Done>::ready({}); }

// The core answers its internal control routes only to this process.
toolkit::RestHeaders controlHeaders() {
  return {{"Content-Type", "application/json"}, {"X-Control-Key", zenthra::VodProxy::controlKey().toLatin1()}};
}

}  // namespace

// Hooks that are passed in win; only the missing ones are filled with the window's proxy manager.
// The defaults capture the window, not the bridge. The player hook may stay empty, since player()
// has its own order of choice.
ControlBridge::ControlBridge(toolkit::WindowContext& context, Hooks hooks) : context_(context), hooks_(std::move(hooks)) {
  toolkit::WindowContext* window = &context;
  if (!hooks_.prepareLive) {
    hooks_.prepareLive = [window](int64_t id, const QString& provider, const QString& upstream) {
      return LocalVodProxyManager::instance(*window).prepareLiveStream(id, provider, upstream);
    };
  }
  if (!hooks_.prepareVod) {
    hooks_.prepareVod = [window](const QString& provider, const QString& id, const QString& kind) {
      return LocalVodProxyManager::instance(*window).prepareVodStream(provider, id, kind);
    };
  }
  if (!hooks_.resolveProviderId) {
    hooks_.resolveProviderId = [window](const QString& provider) {
      return LocalVodProxyManager::instance(*window).resolveProviderId(provider);
    };
  }
}

ControlBridge::~ControlBridge() {
  *alive_ = false;
  // alive_ is cleared before this, so callbacks that run later see that the bridge is gone and do
  // not touch its members.
  stop();
}

// The hook comes first, then a player linked to the window, then one made from the host channel.
// The link is read on every call, so a player linked later takes over from the bridge's own. Null
// means that there is nothing to control, and callers have to check for it.
ControlPlayer* ControlBridge::player() {
  if (hooks_.player) return hooks_.player();
  if (ControlPlayer* linked = context_.service<ControlPlayerLink>().player) return linked;
  // Made on first need and kept, so later calls get the same object. It belongs to the bridge and
  // goes with it, which is why callbacks check alive_ before they use a player pointer.
  if (!own_player_) {
    if (NativeAppCommunication* host = naCommModel(context_)) own_player_ = std::make_unique<HostControlPlayer>(*host);
  }
  return own_player_.get();
}

void ControlBridge::start(int port) {
  // Starting again on the same port keeps the running timer and any command in progress. Another
  // port cancels the timer and starts afresh.
  if (timer_.isActive() && port == port_) return;
  timer_.cancel();
  port_ = port;
  in_flight_ = false;
  // Puts the last push about 2^40 ms into the past, so the first completed round after a start
  // finds the status interval long over, even on a clock that begins at 0.
  last_push_ = toolkit::Millis(-(int64_t{1} << 40));
  logI(QStringLiteral("LocalVodProxyManager: Starting control bridge poller on port %1").arg(port), kTag);
  timer_ = context_.clock().startPeriodic(kPollInterval, [this] { poll(); });
  // The timer first fires after a full interval, so the first poll is made by hand.
  poll();
}

void ControlBridge::stop() {
  timer_.cancel();
  port_ = 0;
  in_flight_ = false;
}

void ControlBridge::poll() {
  // The timer does not wait for commands. While one is still being fetched or carried out, its
  // ticks end here, so commands run one after another in the order they were taken.
  if (in_flight_ || port_ <= 0) return;
  in_flight_ = true;
  auto alive = alive_;
  const int port = port_;
  const QUrl url(QStringLiteral("http://127.0.0.1:%1/api/internal/control/next").arg(port));
  // Every way out of a round has to reach this, or in_flight_ stays set and no later tick polls.
  const auto finish = [this, alive] {
    if (*alive) in_flight_ = false;
  };
  // A POST with the process's key: taking a command removes it, so no web
  // page (a link, an image) may do it.
  context_.rest().post(url, QByteArrayLiteral("{}"), controlHeaders(), kRequestTimeout).then(
      nullptr,
      [this, alive, finish](const toolkit::RestResponse& response) {
        if (!*alive) return;
        if (response.status != 200) return finish();
        const QJsonDocument doc = QJsonDocument::fromJson(response.body);
        if (!doc.isObject()) return finish();
        const QJsonValue command = doc.object().value("command");
        // A reply without a command counts as a finished round, so the status keeps flowing while
        // nobody presses anything.
        Future<Done> ran = command.isObject() ? execute(command.toObject()) : done();
        ran.then(
            nullptr,
            [this, alive, finish](const Done&) {
              if (!*alive) return;
              const toolkit::Millis now = context_.clock().now();
              // The interval is checked only at the end of a round, so a status goes out no more
              // often than the interval, and later if a command takes longer. The push is started
              // and not waited for; the next poll does not depend on it.
              if (now - last_push_ >= kStatusInterval) {
                last_push_ = now;
                pushStatus();
              }
              finish();
            },
            [finish](const FutureError&) { finish(); });
      },
      [finish](const FutureError&) { finish(); });
}

void ControlBridge::pushStatus() {
  if (port_ <= 0) return;
  // Kept in a local because the snapshot may answer later, when stop() has already set port_ to 0.
  const int port = port_;
  auto alive = alive_;
  statusSnapshot().then(nullptr, [this, alive, port](const QJsonObject& status) {
    if (!*alive) return;
    const QByteArray body = QJsonDocument(status).toJson(QJsonDocument::Compact);
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/api/internal/control/status").arg(port));
    context_.rest()
        .post(url, body, controlHeaders(), kRequestTimeout)
        .then(
            nullptr,
            [](const toolkit::RestResponse& response) {
              if (response.status != 200) {
                logW(QStringLiteral("LocalVodProxyManager: status push failed status=%1").arg(response.status), kTag);
              }
            },
            [](const FutureError& error) {
              logW("LocalVodProxyManager: status push error: " + QString::fromStdString(error.message), kTag);
            });
  });
}

// Asks the player for its playing state, position and duration one after the other and fills the
// gaps from the window's own playback state. All the fallbacks are read before the first question,
// so a record can still be completed from copies when the bridge goes away in between.
Future<QJsonObject> ControlBridge::statusSnapshot() {
  Globals& g = globals(context_);
  const int64_t fallbackPosition = g.playbackService().positionMs;
  const int64_t fallbackDuration = g.currentStreamTotalDurationMillis.value_or(0);
  // The playback service's name comes first; the current stream's name is used only if that is
  // blank.
  QString name = g.playbackService().streamName.trimmed();
  if (name.isEmpty() && g.currentStream) name = g.currentStream->name.trimmed();
  const bool live = g.currentLiveStream();
  const QString url = g.currentUrl();
  // Decided in order: live, then series by the list type, then movie for any other address that is
  // playing. Without an address the type is "unknown".
  const QString type = live ? "live" : g.playbackService().listType == "series" ? "series" : !url.isEmpty() ? "movie" : "unknown";
  const bool muted = web_muted_;
  const auto record = [name, type, muted](bool playing, int64_t positionMs, int64_t durationMs) {
    // Cuts to whole seconds, so 61,999 ms is reported as 61, and keeps the result between 0 and
    // kMaxSeconds.
    const auto seconds = [](int64_t ms) { return std::clamp<int64_t>(ms / 1000, 0, kMaxSeconds); };
    // The playing state goes out under two spellings. Both are filled from the same value and have
    // to stay equal.
    return QJsonObject{{"is_playing", playing},         {"isPlaying", playing},
                       {"position", qint64(seconds(positionMs))}, {"duration", qint64(seconds(durationMs))},
                       {"item_name", name},             {"item_type", type},
                       {"isMuted", muted}};
  };
  ControlPlayer* host = player();
  if (!host) return Future<QJsonObject>::ready(record(false, fallbackPosition, fallbackDuration));
  Promise<QJsonObject> promise;
  // The cached state and fraction are taken now, before any waiting. The item counts as playing if
  // either the cached state or the player's answer says so.
  const bool cached = host->isCurrentlyPlaying();
  const double fraction = host->positionFraction();
  auto alive = alive_;
  host->isPlaying().then(nullptr, [this, alive, host, promise, record, cached, fraction, fallbackPosition,
                                   fallbackDuration](const bool& answer) {
    if (!*alive) return promise.complete(record(answer || cached, fallbackPosition, fallbackDuration));
    const bool playing = answer || cached;
    // Each answer comes in a later turn, when the bridge and its player may
    // have gone with their window.
    host->getPosition().then(nullptr, [alive, host, promise, record, playing, fraction, fallbackPosition,
                                       fallbackDuration](const int64_t& rawPosition) {
      if (!*alive) return promise.complete(record(playing, fallbackPosition, fallbackDuration));
      host->getDuration().then(nullptr, [promise, record, playing, fraction, rawPosition, fallbackPosition,
                                         fallbackDuration](const int64_t& rawDuration) {
        // A position or duration below 1 ms is taken as not known and replaced by the window's own
        // value.
        int64_t position = rawPosition < 1 ? fallbackPosition : rawPosition;
        const int64_t duration = rawDuration < 1 ? fallbackDuration : rawDuration;
        // With no position from either source, it is worked out from the fraction played: 0.25 of
        // 5,400,000 ms gives 1,350,000 ms, reported as 1350 s. This needs a known duration.
        if (position < 1 && duration > 0) {
          position = static_cast<int64_t>(std::clamp(fraction, 0.0, 1.0) * static_cast<double>(duration));
        }
        promise.complete(record(playing, position, duration));
      });
    });
  });
  return promise.future();
}

// Chooses the handler by the command's kind. The returned future holds back the next poll until it
// completes, so an unknown or missing kind has to return a finished one rather than none.
Future<Done> ControlBridge::execute(const QJsonObject& command) {
  const QString kind = textOf(command.value("kind"));
  if (kind.isEmpty()) return done();
  logI("LocalVodProxyManager: control command kind=" + kind +
           " payload=" + QString::fromUtf8(QJsonDocument(command).toJson(QJsonDocument::Compact)),
       kTag);
  if (kind == "playback_control") return playbackControl(command);
  // The press is carried out at once; questions it puts to the player, such as the volume, are not
  // waited for.
  if (kind == "remote_action") {
    remoteAction(textOf(command.value("action")));
    return done();
  }
  if (kind == "play_content") return playContent(command);
  if (kind == "play_episode") return playEpisode(command);
  return done();
}

// Hands transport actions straight to the player and returns a finished future, so polling goes on
// without waiting for the player. Without a player, or with an unknown action, nothing happens.
Future<Done> ControlBridge::playbackControl(const QJsonObject& command) {
  ControlPlayer* host = player();
  if (!host) return done();
  const QString action = textOf(command.value("action"));
  if (action == "play") host->play();
  else if (action == "pause") host->pause();
  else if (action == "stop") host->stop();
  else if (action == "play-pause") host->playPause();
  else if (action == "seek") {
    // "seconds" moves relative to the present position and "position" is absolute; if both are
    // given, "seconds" wins. Only JSON numbers count here, so "15" sent as text is ignored. The
    // value is limited on both sides before the cast to an integer.
    if (command.value("seconds").isDouble()) {
      seekRelativeSeconds(static_cast<int64_t>(std::clamp(std::trunc(command.value("seconds").toDouble()),
                                                          -static_cast<double>(kMaxSeconds),
                                                          static_cast<double>(kMaxSeconds))));
    } else if (command.value("position").isDouble()) {
      // Clamped before the multiplication, so no remote number overflows.
      host->seekTo(clampSeconds(command.value("position").toDouble(), 0) * 1000);
    }
  }
  return done();
}

void ControlBridge::uncoverVideo() {
  // A play from the phone shows what it started, as a play from the lists
  // does: the lists, the right menu and the sheet leave the picture.
  ShellScreens* shell = context_.service<ShellScreensRef>().get();
  if (!shell) return;
  shell->closeSheet();
  shell->closeShellDrawers();
}

// A start from the phone that cannot begin is told on the TV, as one by keys
// is: the user watching the TV sees why nothing changed.
void ControlBridge::tellFailedStart(const QString& what, const QString& reason) {
  showToastLong(&context_, QStringLiteral("Cannot play ") + isolatedText(what) + QStringLiteral(": ") + reason);
}

QString ControlBridge::providerUnknown(const QString& provider) {
  return QStringLiteral("provider ") + isolatedText(provider) + QStringLiteral(" is not known here");
}

// Sends a full press, down and then up, through the same dispatch the focus system uses, so
// whatever has the focus answers. The up event is a copy, so the two differ only in their phase.
void ControlBridge::simulateKeyPress(int key) {
  toolkit::KeyEvent down;
  down.phase = toolkit::KeyPhase::Down;
  down.key = key;
  context_.focus().dispatch(down);
  toolkit::KeyEvent up = down;
  up.phase = toolkit::KeyPhase::Up;
  context_.focus().dispatch(up);
}

void ControlBridge::remoteAction(const QString& actionText) {
  // The core queues a press as the console spelled it ("ff", "play-pause",
  // "volumeUp"); each spelling it accepts acts as its action.
  QString action = actionText.toLower().replace('-', '_');
  // The table is read after lower-casing and replacing dashes. "volumeUp" becomes "volumeup" and
  // needs an entry, while "play-pause" is already "play_pause" and needs none. Words without an
  // entry pass through unchanged.
  static const QHash<QString, QString> kAliases{{"rw", "rewind"},          {"ff", "fast_forward"},
                                                {"playpause", "play_pause"}, {"volumeup", "volume_up"},
                                                {"volumedown", "volume_down"}};
  action = kAliases.value(action, action);
  ShellScreens* shell = context_.service<ShellScreensRef>().get();
  ControlPlayer* host = player();
  // The shell's arrow operations act on the bare video only; over an open
  // drawer, a full sheet or the multiview tiles they do nothing, and there
  // the press goes to the focused element as the arrow key itself does.
  const bool shellTakesArrows = shell && !shell->drawersOpen() && !shell->shellMultiViewOn() &&
                                !(shell->sheetOpen() && shell->sheetFullSize());
  if (action == "up") {
    // Up has no shell operation in this method, so it goes out as a key whatever the shell shows.
    simulateKeyPress(Qt::Key_Up);
  } else if (action == "down") {
    if (shellTakesArrows) shell->handleDownArrow(); else simulateKeyPress(Qt::Key_Down);
  } else if (action == "left") {
    if (shellTakesArrows) shell->handleLeftArrow(); else simulateKeyPress(Qt::Key_Left);
  } else if (action == "right") {
    if (shellTakesArrows) shell->handleRightArrow(); else simulateKeyPress(Qt::Key_Right);
  } else if (action == "select" || action == "ok") {
    // Select on what the TV shows focused, as Enter; on the bare video Enter
    // itself pauses and resumes.
    simulateKeyPress(Qt::Key_Return);
  } else if (action == "play_pause") {
    if (host) host->playPause();
  } else if (action == "back") {
    toolkit::Navigator& navigator = context_.navigator();
    // The order decides what one press of Back closes. With no route, Escape goes to the focused
    // element; an open drawer comes before an open sheet, so with both open the sheet stays for
    // the next press.
    if (!navigator.current()) {
      simulateKeyPress(Qt::Key_Escape);
    } else if (shell && (shell->isDrawerOpen() || shell->isEndDrawerOpen())) {
      navigator.maybePop();
    } else if (shell && shell->sheetOpen()) {
      shell->closeSheet();
    } else {
      simulateKeyPress(Qt::Key_Escape);
    }
  } else if (action == "rewind") {
    seekRelativeSeconds(-15);
  } else if (action == "fast_forward") {
    seekRelativeSeconds(30);
  } else if (action == "mute") {
    toggleMute();
  } else if (action == "stop") {
    if (host) host->stop();
  } else if (action == "volume_up") {
    stepVolume(0.05);
  } else if (action == "volume_down") {
    stepVolume(-0.05);
  }
}

// Reads the present volume first and steps from that, so a change made by other means is taken
// into account. The result stays within 0 and 1: 0.97 plus 0.05 gives 1.
void ControlBridge::stepVolume(double delta) {
  ControlPlayer* host = player();
  if (!host) return;
  auto alive = alive_;
  host->getVolume().then(nullptr, [this, alive, host, delta](const double& v) {
    if (!*alive) return;
    const double next = std::clamp(v + delta, 0.0, 1.0);
    host->setVolume(next);
    // Stepping down to 0 counts as muted, and the last audible volume is then left alone so that
    // unmuting has something to go back to. Any step that ends above 0 clears the mute.
    web_muted_ = next <= 0.0;
    if (!web_muted_) volume_before_mute_ = next;
  });
}

// Unmuting needs no question to the player, since the volume to restore is already kept. Muting
// has to ask for the volume first.
void ControlBridge::toggleMute() {
  ControlPlayer* host = player();
  if (!host) return;
  if (web_muted_) {
    host->setVolume(volume_before_mute_);
    web_muted_ = false;
    return;
  }
  auto alive = alive_;
  host->getVolume().then(nullptr, [this, alive, host](const double& v) {
    if (!*alive) return;
    // Stored before the volume is set to 0; afterwards the old value could no longer be read from
    // the player. The mute flag changes only here, so a status sent before the answer still says
    // unmuted.
    volume_before_mute_ = v;
    host->setVolume(0.0);
    web_muted_ = true;
  });
}

// The player seeks to absolute positions only through this path, so a relative step first asks
// where it is. The phone's rewind and fast-forward presses and the seek command's "seconds" all
// come here.
void ControlBridge::seekRelativeSeconds(int64_t seconds) {
  ControlPlayer* host = player();
  if (!host) return;
  auto alive = alive_;
  // The position comes in a later turn, when the bridge and the player it
  // owns may have gone with their window.
  host->getPosition().then(nullptr, [alive, host, seconds](const int64_t& position) {
    if (!*alive) return;
    // Computed in milliseconds as doubles. A step of -15 s from 6000 ms gives -9000, which the
    // lower bound turns into the start of the item.
    const double target = static_cast<double>(seconds) * 1000.0 + static_cast<double>(position);
    host->seekTo(static_cast<int64_t>(std::clamp(target, 0.0, static_cast<double>(kMaxSeconds))));
  });
}

// Maps what the phone calls a provider to a name the catalogue knows: an exact match first, then
// one that ignores case, then the general words below. Whatever matches nothing comes back trimmed
// but otherwise unchanged, so an id sent as text can still be resolved later.
QString ControlBridge::normalizeProviderToken(const QString& raw) const {
  const QString token = raw.trimmed();
  if (token.isEmpty()) return token;
  QStringList names;
  if (context_.hasService<catalog::CatalogWindow>()) {
    for (const auto& entry : catalog::CatalogWindow::of(context_).service().providers()) names << entry.first;
  }
  if (names.contains(token)) return token;
  for (const QString& name : names) {
    if (name.toLower() == token.toLower()) return name;
  }
  const QString lower = token.toLower();
  // These words name no provider in particular. They stand for the provider in use or, if there is
  // none, the only one there is. A provider really called "TV" has been matched above and is not
  // affected.
  if (lower != "tv" && lower != "live" && lower != "channels") return token;
  const QString current = globals(context_).navigationService().currentProviderName();
  if (!current.isEmpty()) return current;
  if (names.size() == 1) return names.first();
  return token;
}

// The hook's answer is used when it is positive; otherwise the token itself may be the id. "7"
// gives 7, while "0" and "abc" give -1, so callers need only test for more than 0.
Future<int64_t> ControlBridge::resolveProviderIdForCommand(const QString& token) {
  const QString trimmed = token.trimmed();
  return hooks_.resolveProviderId(trimmed).map([trimmed](const int64_t& id) -> int64_t {
    if (id > 0) return id;
    const auto parsed = integerOf(trimmed);
    return parsed && *parsed >= 1 ? *parsed : -1;
  });
}

namespace {

// Completes the promise whether or not the player takes the address, because the poll waits on it
// and a rejected address must not stop later commands. Only an accepted one is logged.
void sendToPlayer(ControlPlayer& host, const QString& url, const QString& what, Promise<Done> promise) {
  host.setMedia(url).then(nullptr, [promise, what, url](const Done&) {
    logI("LocalVodProxyManager: " + what + url, kTag);
    promise.complete({});
  }, [promise](const FutureError&) { promise.complete({}); });
}

}  // namespace

// The console names a channel by its provider and id alone: the window's
// own record of it (name, catch-up fields) when the channel was played here
// before.
ChannelLaunch ControlBridge::consoleChannel(const QString& provider, int64_t providerId, int64_t channelId,
                                           const QString& name, const QString& categoryId) const {
  const Globals& g = globals(context_);
  // Searched from the end of the history, so if a channel stands there twice the later entry wins.
  // Both the provider's name and the channel's id have to match, since ids of different providers
  // can coincide.
  for (auto it = g.channelHistory.crbegin(); it != g.channelHistory.crend(); ++it) {
    if (it->providerName != provider || it->channel.streamId != channelId) continue;
    ChannelLaunch known = ChannelLaunch::fromHistory(*it);
    // The caller's provider id replaces the stored one, while a category in the history is kept
    // and the command's fills in only where it is empty.
    known.providerId = providerId;
    if (known.categoryId.isEmpty()) known.categoryId = categoryId;
    return known;
  }
  ChannelLaunch launch;
  launch.providerName = provider;
  launch.providerId = providerId;
  launch.categoryId = categoryId;
  launch.channel.streamId = channelId;
  launch.channel.categoryId = categoryId;
  // The core names the channel in the command; without it the player, the
  // favourite and the history row would have none.
  launch.channel.name = name;
  return launch;
}

// Starts a live channel, a movie or an episode by id. Each kind tries the prepare hook first and
// then an address built from the provider's numeric id, and all of them end in the launch lambda,
// which either plays or tells the failure. The returned future completes only after that, which
// keeps the next command waiting.
Future<Done> ControlBridge::playContent(const QJsonObject& command) {
  const QString rawProvider = textOf(command.value("provider"));
  QString type = textOf(command.value("content_type"));
  const auto id = integerOf(textOf(command.value("content_id")));
  const QString name = textOf(command.value("name"));
  const QString categoryId = textOf(command.value("category_id"));
  ControlPlayer* host = player();
  // An incomplete command, an id that is not an integer or a missing player ends quietly, without
  // a message on the TV.
  if (rawProvider.isEmpty() || type.isEmpty() || !id || !host) return done();
  const QString provider = normalizeProviderToken(rawProvider);
  type = type.toLower();
  Promise<Done> promise;
  auto alive = alive_;
  // The port at the time of the command. The fallback address is built in a later turn, when port_
  // may have changed or been set to 0.
  const int port = port_;
  Globals* g = &globals(context_);
  // Anything that is neither a movie nor a live type is treated as an episode. For live types this
  // value is not used.
  const QString kind = (type == "movie" || type == "vod") ? "movie" : "series";
  const bool liveType = type == "live" || type == "channel";
  const QString shown = liveType ? (name.isEmpty() ? QStringLiteral("channel %1").arg(*id) : name)
                                 : QStringLiteral("%1 %2").arg(kind == "movie" ? "movie" : "episode").arg(*id);
  // The common end of all paths. An empty address means failure: it is logged, told on the TV and
  // the promise completed. A usable address uncovers the picture, writes the window's record of
  // what plays and then goes to the player, in that order, so the state already names the new item
  // when the player starts.
  const auto launch = [this, alive, host, promise, g, provider, rawProvider, kind, id, name, categoryId, shown](
                          const QString& url, bool live, const QString& what, const QString& failure,
                          int64_t providerId = 0, const QString& reason = QString()) {
    if (!*alive) return promise.complete({});
    if (url.isEmpty()) {
      logW(failure, kTag);
      tellFailedStart(shown, reason.isEmpty() ? providerUnknown(provider) : reason);
      return promise.complete({});
    }
    uncoverVideo();
    // The status names what the bridge itself started.
    if (live) {
      // A channel started here is the window's playing channel like any
      // other, so the sheet's Play and the strip start it again from its
      // provider.
      const ChannelLaunch channel = consoleChannel(provider, providerId, *id, name, categoryId);
      writePlayingChannel(*g, channel, url);
      VideoControl::of(context_).noteStartedElsewhere(url, channel);
      // The timeshift steps build their addresses from the playing provider.
      if (context_.hasService<catalog::CatalogWindow>()) {
        if (const auto* known = catalog::CatalogWindow::of(context_).service().provider(provider))
          g->currentProviderDetails = known->providerDetail;
      }
      return sendToPlayer(*host, url, what, promise);
    }
    // No series id is known from this command, so an episode started here finds no series in the
    // catalogue and keeps the name made from its id.
    recordConsoleItem(rawProvider, provider, kind, QString::number(*id), QString(), url);
    sendToPlayer(*host, url, what, promise);
  };
  if (liveType) {
    const QString failure = QStringLiteral("LocalVodProxyManager: executePlayContent live failed provider=%1 contentId=%2")
                                .arg(provider)
                                .arg(*id);
    // The core keeps no stream URL for a panel's channels: the window builds
    // it from the provider's details, as a channel chosen by keys has it.
    QString upstream;
    // Built only for a known provider with Xtream details. Otherwise the address stays empty and
    // the prepare hook has to manage with the ids.
    if (context_.hasService<catalog::CatalogWindow>()) {
      if (const catalog::Provider* known = catalog::CatalogWindow::of(context_).service().provider(provider);
          known && known->providerDetail.isXtream()) {
        catalog::XChannel channel;
        channel.streamId = *id;
        upstream = playback_rules::buildLiveStreamUrl(known->providerDetail, channel);
      }
    }
    hooks_.prepareLive(*id, provider, upstream).then(nullptr, [this, alive, launch, provider, id, failure, rawProvider](
                                                        const std::optional<QString>& url) {
      if (!*alive) return;
      // The hook's address is enough to start. The provider's numeric id is looked up only when
      // the hook gives none.
      if (url && !url->isEmpty()) return launch(*url, true, "executePlayContent live launched ", failure);
      resolveProviderIdForCommand(rawProvider).then(nullptr, [this, alive, launch, id, failure](const int64_t& pid) {
        // An empty address without a reason makes launch say that the provider is not known. The
        // two cases below pass their own reason, because there the provider is known and the local
        // server is at fault.
        if (!*alive || pid <= 0) return launch(QString(), true, "", failure);
        auto proxy = LocalVodProxyManager::instance(context_).proxy();
        const QString notStarted = QStringLiteral("the local server could not start it");
        if (!proxy) return launch(QString(), true, "", failure, 0, notStarted);
        const int64_t channel = *id;
        // Runs away from the GUI thread, since starting a channel can take time. No value becomes
        // an empty address, which launch reports as a failed start.
        zenthra::runOffGui([proxy, pid, channel] { return proxy->iptvStart(pid, channel).value_or(QString()); })
            .then(nullptr, [launch, failure, pid, notStarted](const QString& started) {
              launch(started, true, "executePlayContent live launched ", failure, pid, notStarted);
            }, [launch, failure, notStarted](const FutureError&) { launch(QString(), true, "", failure, 0, notStarted); });
      });
    });
    return promise.future();
  }
  const QString failure =
      QStringLiteral("LocalVodProxyManager: executePlayContent vod/series failed provider=%1 contentId=%2 type=%3")
          .arg(provider)
          .arg(*id)
          .arg(kind);
  hooks_.prepareVod(provider, QString::number(*id), kind)
      .then(nullptr, [this, alive, launch, rawProvider, kind, id, port, failure](const std::optional<QString>& url) {
        if (!*alive) return;
        if (url && !url->isEmpty()) return launch(*url, false, "executePlayContent vod/series launched ", failure);
        resolveProviderIdForCommand(rawProvider).then(nullptr, [launch, kind, id, port, failure](const int64_t& pid) {
          // Without a prepared address the item is asked from the local server by path: kind,
          // provider id and item id, for example /movie/3/812. With no provider id the address
          // stays empty and launch tells the failure.
          const QString fallback = pid > 0 ? QStringLiteral("http://127.0.0.1:%1/%2/%3/%4").arg(port).arg(kind).arg(pid).arg(*id)
                                           : QString();
          launch(fallback, false, "executePlayContent vod/series launched ", failure);
        });
      });
  return promise.future();
}

// A movie or an episode started here is recorded as one started by keys, so
// its positions, its history and its resume are its own. It plays at once
// under its id; the catalogue's name for it follows while it plays.
void ControlBridge::recordConsoleItem(const QString& rawProvider, const QString& provider, const QString& kind,
                                      const QString& id, const QString& seriesId, const QString& url,
                                      const ConsoleEpisodeFacts& facts) {
  Globals& g = globals(context_);
  // Clears what the previous item left behind before the new one is written: its requirements, its
  // start position and its channel. Otherwise the movie could begin at the old item's position or
  // pass for a channel.
  g.resetPlaybackRequirements();
  g.navigationService().setCurrentProviderName(provider);
  g.initialSeekPositionMs = 0;
  g.currentChannel.reset();
  VideoControl::of(context_).noteStartedElsewhere(url, std::nullopt);
  // The record made from the id alone is put in place at once, so positions have somewhere to go
  // from the first second. The catalogue's record replaces it later if the same item still plays.
  const PlaybackLaunch started = consoleItemById(provider, kind, id, seriesId, facts);
  beginPlayback(g, started);
  // -1 stands for an id that has no numeric form.
  g.currentStreamId = started.numericId().value_or(-1);
  PlaybackService& playback = g.playbackService();
  // Set after beginPlayback, and compared again when the catalogue answers: the address tells
  // whether the playback that asked for the name is still the current one.
  playback.url = playback.upstreamUrl = url;
  playback.isLiveStream = false;
  playback.streamId = g.currentStreamId;
  playback.positionMs = 0;
  g.setCurrentLiveStream(false);
  // Saving goes on in the background. Its result is ignored, since a failed save must not stop the
  // playback.
  playback.saveToPrefs().then(nullptr, [](const Done&) {}, [](const FutureError&) {});

  auto alive = alive_;
  // Second step, run once the provider's id is known. It fetches the fuller record and puts it in
  // place only if item, provider and address all still match what plays.
  auto name = [this, alive, provider, kind, id, seriesId, url, facts](int64_t providerId) {
    if (!*alive) return;
    consoleItemRecord(context_, provider, providerId, kind, id, seriesId, facts)
        .then(nullptr, [this, alive, url](const PlaybackLaunch& named) {
          if (!*alive) return;
          Globals& state = globals(context_);
          const std::optional<PlaybackLaunch>& now = currentLaunch(state);
          // Another start came meanwhile: its record stays.
          if (!now || now->itemId != named.itemId || now->providerName != named.providerName ||
              state.playbackService().url != url)
            return;
          PlaybackLaunch record = named;
          // The fetched record is new and knows nothing of the running playback, so the duration
          // learnt so far and the mark that a failure was told are carried over. Without that they
          // would be lost, and a failure could be told twice.
          record.durationMs = now->durationMs;
          record.failureTold = now->failureTold;
          beginPlayback(state, record);
          state.playbackService().saveToPrefs().then(nullptr, [](const Done&) {}, [](const FutureError&) {});
        });
  };
  // A failed lookup goes on with 0. A movie then keeps its name by id, but an episode can still be
  // found, as its series is looked up without the provider's id.
  resolveProviderIdForCommand(rawProvider)
      .then(nullptr, [name](const int64_t& providerId) { name(providerId); }, [name](const FutureError&) { name(0); });
}

// Like the episode part of playContent, but the command may also carry the series, season and
// number, so the record and any failure message can name the series from the start.
Future<Done> ControlBridge::playEpisode(const QJsonObject& command) {
  const QString rawProvider = textOf(command.value("provider"));
  const auto episode = integerOf(textOf(command.value("episode_id")));
  ControlPlayer* host = player();
  if (rawProvider.isEmpty() || !episode || !host) return done();
  const QString provider = normalizeProviderToken(rawProvider);
  Promise<Done> promise;
  auto alive = alive_;
  const int port = port_;
  const QString failure =
      QStringLiteral("LocalVodProxyManager: executePlayEpisode failed provider=%1 episodeId=%2").arg(provider).arg(*episode);
  const QString seriesId = textOf(command.value("series_id"));
  ConsoleEpisodeFacts facts;
  facts.seriesName = textOf(command.value("name"));
  // Taken only as JSON numbers. A season sent as the text "2" is left unset, and without both
  // numbers the first record is named by the episode's id alone.
  if (const QJsonValue season = command.value("season_num"); season.isDouble()) facts.season = season.toInt();
  if (const QJsonValue number = command.value("episode_num"); number.isDouble()) facts.episode = number.toInt();
  // The single end for both sources of the address, with the same order as in playContent: uncover
  // the picture, write the record, then start the player.
  const auto launch = [this, alive, host, promise, provider, rawProvider, episode, seriesId, facts,
                       failure](const QString& url) {
    if (!*alive) return promise.complete({});
    if (url.isEmpty()) {
      logW(failure, kTag);
      tellFailedStart(facts.seriesName.isEmpty() ? QStringLiteral("episode %1").arg(*episode) : facts.seriesName,
                      providerUnknown(provider));
      return promise.complete({});
    }
    uncoverVideo();
    recordConsoleItem(rawProvider, provider, "series", QString::number(*episode), seriesId, url, facts);
    sendToPlayer(*host, url, "executePlayEpisode launched ", promise);
  };
  hooks_.prepareVod(provider, QString::number(*episode), "series")
      .then(nullptr, [this, alive, launch, rawProvider, episode, port](const std::optional<QString>& url) {
        if (!*alive) return;
        if (url && !url->isEmpty()) return launch(*url);
        // The fallback path has the form /series/3/812, with the provider's id before the
        // episode's. An id of 0 or less gives an empty address, so launch tells that the provider
        // is not known.
        resolveProviderIdForCommand(rawProvider).then(nullptr, [launch, episode, port](const int64_t& pid) {
          launch(pid > 0 ? QStringLiteral("http://127.0.0.1:%1/series/%2/%3").arg(port).arg(pid).arg(*episode) : QString());
        });
      });
  return promise.future();
}

}  // namespace app
