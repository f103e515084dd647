#include "services/playback_failure_report.h"

#include <QPointer>

#include <utility>

#include "ports/start_return.h"
#include "services/playback_hooks.h"
#include "services/stream_failure.h"
#include "state/globals.h"
#include "state/playback_record.h"
#include "utils/logger.h"
#include "utils/toasts.h"
#include "window_context/window_context.h"

namespace app {

namespace {

// The player's text for every error; it tells the user nothing.
constexpr const char* kPlayerErrorText = "Media player encountered an error";
// How long a failed live stream's address may take to say why.
constexpr int kFailureProbeMs = 4000;

// The error as the user reads it: "Playback Error", the details' own text,
// the HTTP code's meaning.
QString playbackErrorText(const std::optional<QVariantMap>& details) {
  QString text = QStringLiteral("Playback Error");
  if (details) {
    const QVariant message = details->value("message");
    const QVariant more = details->value("details");
    // The player's own text for every failure says no more than this one.
    if (message.typeId() == QMetaType::QString && !message.toString().isEmpty() &&
        message.toString() != QLatin1String(kPlayerErrorText))
      text = message.toString();
    else if (more.typeId() == QMetaType::QString && !more.toString().isEmpty()) text = more.toString();
    const QVariant codeValue = details->value("httpCode");
    const QString code = codeValue.isValid() && !codeValue.isNull() ? codeValue.toString() : QString();
    if (code == "404") text = QStringLiteral("Stream not found (404)");
    else if (code == "403") text = QStringLiteral("Access forbidden (403)");
    else if (code == "410") text = QStringLiteral("Stream expired or unavailable (410)");
    else if (code == "500") text = QStringLiteral("Server error (500)");
    else if (!code.isEmpty() && code != "null") text += QStringLiteral(" (HTTP ") + code + QStringLiteral(")");
  }
  return text;
}

}  // namespace

PlaybackFailureReport::PlaybackFailureReport(toolkit::WindowContext& context, QObject* owner,
                                             std::function<bool()> showedPicture, std::function<QString()> mediaUrl)
    : context_(context), owner_(owner), showed_picture_(std::move(showedPicture)), media_url_(std::move(mediaUrl)) {}

PlaybackFailureReport::~PlaybackFailureReport() { *alive_ = false; }

void PlaybackFailureReport::tell(const std::optional<QVariantMap>& details) { tellOnce(playbackErrorText(details)); }

void PlaybackFailureReport::report(const std::optional<QVariantMap>& details) {
  if (!globals(context_).currentLiveStream()) {
    tell(details);
    return;
  }
  auto act = [this, details](const StreamFailure& failure) {
    tellOnce(failure.kind == StreamFailure::Kind::unknown ? playbackErrorText(details) : failure.text());
    // A channel that never showed a picture gives the user back the lists its start closed.
    auto reopen = std::exchange(context_.service<StartReturn>().reopen, nullptr);
    const bool showed = showed_picture_();
    logI(QStringLiteral("NativeAppCommunication: failed %1 its first picture%2")
             .arg(showed ? QStringLiteral("after") : QStringLiteral("before"))
             .arg(reopen ? QStringLiteral(", started from the guide") : QString()));
    if (reopen && !showed) reopen();
    if (!failure.retryCanHelp()) {
      logI(QStringLiteral("NativeAppCommunication: not retried, the provider has no such stream (%1)").arg(failure.httpCode));
      return;
    }
    if (auto& hooks = context_.service<PlaybackHooks>(); hooks.videoRetryIfAppropriate) hooks.videoRetryIfAppropriate();
  };
  // A Plex tuner's session ends with the error that freed the tuner, so its
  // address answers 404 although the channel is there: the retry tunes it
  // again, and only the player's own words say what happened.
  if (context_.service<PlaybackHooks>().anyPlexPlayback()) {
    act(StreamFailure{});
    return;
  }
  // A player that names the answer's status needs no probe.
  const QVariant code = details ? details->value("httpCode") : QVariant();
  if (const int status = code.isValid() && !code.isNull() ? code.toString().toInt() : 0; status > 0) {
    act(classifyStreamAnswer(status, false, false));
    return;
  }
  // The player's error and its later reports are one failure.
  if (probe_pending_) return;
  probe_pending_ = true;
  const QString url = media_url_();
  // The local server's live route answers 200 at once and keeps reconnecting
  // behind it: the upstream's own answer says why the channel does not play.
  const QString upstream = globals(context_).playbackService().upstreamUrl;
  const bool localRoute = url.startsWith(QLatin1String("http://127.0.0.1"));
  const QString asked = !upstream.isEmpty() && upstream != url && localRoute ? upstream : url;
  std::weak_ptr<bool> alive = alive_;
  probeStreamFailure(asked, kFailureProbeMs).then(nullptr, [this, alive, url, act](const StreamFailure& failure) {
    if (alive.expired()) return;
    probe_pending_ = false;
    // The user started something else meanwhile: this failure is over.
    if (url != media_url_()) return;
    act(failure);
  });
}

void PlaybackFailureReport::tellOnce(const QString& text) {
  std::optional<PlaybackLaunch>& launch = currentLaunch(globals(context_));
  if (launch && launch->failureTold) {
    logI(QStringLiteral("NativeAppCommunication: failure already told: ") + text);
    return;
  }
  if (launch) launch->failureTold = true;
  QPointer<toolkit::WindowContext> window(&context_);
  QMetaObject::invokeMethod(
      owner_,
      [window, text] {
        // One toast of a text on screen, however often it is reported.
        if (window && window->toasts().texts().contains(text)) return;
        showToastLong(window.data(), text);
      },
      Qt::QueuedConnection);
}

}  // namespace app
