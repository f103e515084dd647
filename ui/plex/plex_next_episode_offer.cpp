/*
 * Decides whether a window is playing Plex video, and offers or starts the next episode when the
 * current one nears or reaches its end. One PlexNextEpisodeOffer per window holds the shared
 * state: whether a dialog is up, which address was already offered and which was already advanced.
 * The offer checks that state before it opens the dialog, and Play Now leads to the same lookup
 * and playback as the advance without a dialog. Addresses stand for playbacks here, so a new
 * address allows a new offer.
 */
#include "plex/plex_next_episode_offer.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "focus/focus_node.h"
#include "navigator/navigator.h"
#include "navigator/route.h"
#include "plex/plex_dialog_parts.h"
#include "plex/plex_next_episode.h"
#include "plex/plex_playback_controller.h"
#include "plex/plex_playback_tracker.h"
#include "plex/plex_poc_page.h"
#include "plex/plex_provider_registry.h"
#include "plex/plex_service.h"
#include "state/globals.h"
#include "state/playback_service.h"
#include "utils/logger.h"
#include "window_context/window_context.h"

namespace app {

namespace {
const QString kTag = QStringLiteral("[PlexNextEpisode] ");
}

// Goes from the surest sign to the weakest: the tracker's address, then the mark on the current
// stream, then the provider's name. Live streams and an empty address are ruled out first, since a
// Plex provider name alone would also fit live television.
bool isPlexVodPlayback(toolkit::WindowContext& context) {
  Globals& g = globals(context);
  const PlaybackService& playback = g.playbackService();
  if (playback.isLiveStream || playback.url.isEmpty()) return false;
  PlexPlaybackTracker& tracker = PlexPlaybackTracker::of(context);
  // An active tracker is not enough: its address must be the one now playing, or it may belong to
  // a different playback.
  if (tracker.isActive() && tracker.playbackUrl() == playback.url) return true;
  // A Plex movie is marked as one by its start (and keeps the mark when restored).
  if (g.currentStream && g.currentStream->streamType == QLatin1String("plex_vod")) return true;
  // The window's current provider is preferred, and the name saved with the playback is used when
  // that is empty.
  const QString provider = !g.currentProviderName().isEmpty() ? g.currentProviderName() : playback.providerName;
  return isPlexProviderName(context, provider);
}

// Accepts the two fixed names first and then the display names in the registry. An empty name or a
// window without a registry gives false.
bool isPlexProviderName(toolkit::WindowContext& context, const QString& providerName) {
  if (providerName.isEmpty()) return false;
  if (providerName == PlexPlaybackController::providerDetails().name || providerName == QLatin1String("Plex Live TV"))
    return true;
  const PlexEnvironment env = plexEnvironmentOf(context);
  return env.registry && env.registry->entryForDisplayName(providerName).has_value();
}

// Fills the dialog from what the window already knows, without a request. The series name is the
// first non-empty one of playback, last series and current title, with a general wording if all
// are empty.
PlexNextEpisodeTexts plexNextEpisodeTexts(toolkit::WindowContext& context) {
  Globals& g = globals(context);
  const PlaybackService& playback = g.playbackService();
  QString series = playback.seriesName;
  if (series.isEmpty()) series = g.lastSeriesName().value_or(QString());
  if (series.isEmpty()) series = g.currentVodName();
  // Numbers below 1 count as unset, so the last remembered series supplies them. If that has none
  // either, the number is 0.
  const int64_t season = playback.seriesSeasonNum >= 1 ? playback.seriesSeasonNum : g.lastSeriesSeasonNum().value_or(0);
  const int64_t episode =
      playback.seriesEpisodeNum >= 1 ? playback.seriesEpisodeNum : g.lastSeriesEpisodeNum().value_or(0);
  const QString current = PlexPlaybackController::episodeCode(season, episode);
  // Merely counts up within the season: season 2 episode 5 is announced as season 2 episode 6. The
  // episode that really plays is looked up after the user agrees, so the two can differ at the end
  // of a season.
  const QString next = PlexPlaybackController::episodeCode(season, episode >= 1 ? episode + 1 : episode);
  PlexNextEpisodeTexts texts;
  texts.seriesName = series.isEmpty() ? QStringLiteral("This series") : series;
  texts.watchedLine = current.isEmpty() ? QStringLiteral("You're near the end of the episode.")
                                        : "You just watched " + current + ".";
  texts.questionLine = next.isEmpty() ? QStringLiteral("Play the next episode?") : "Play " + next + " next?";
  return texts;
}

PlexNextEpisodeDialog::PlexNextEpisodeDialog(const PlexNextEpisodeTexts& texts, bool showCountdown,
                                             std::function<void()> playNow, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("PlexNextEpisodeDialog"));
  // The scope takes its name from objectName(), so the name has to be set before this line.
  new toolkit::FocusScope(this, objectName());
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(40, 32, 40, 32);
  layout->setSpacing(12);
  layout->addWidget(plexDialogText(QStringLiteral("Next Episode"),
                                   QStringLiteral("color: white; font-size: 28px; font-weight: bold;"), this));
  layout->addWidget(plexDialogText(texts.seriesName, QStringLiteral("color: #ffcc80; font-size: 20px;"), this));
  layout->addWidget(plexDialogText(texts.watchedLine, QStringLiteral("color: #e6ffffff; font-size: 18px;"), this));
  layout->addWidget(plexDialogText(texts.questionLine, QStringLiteral("color: #e6ffffff; font-size: 18px;"), this));
  // The flag affects the wording alone; it adds this hint and changes nothing about the buttons.
  if (showCountdown) {
    layout->addWidget(plexDialogText(
        QStringLiteral("Press Play Now or this dialog will close automatically when the episode ends."),
        QStringLiteral("color: #b3ffffff; font-size: 14px;"), this));
  }
  layout->addStretch(1);
  auto* row = new QWidget(this);
  auto* rowLayout = new QHBoxLayout(row);
  rowLayout->setContentsMargins(0, 0, 0, 0);
  rowLayout->setSpacing(16);
  rowLayout->addStretch(1);
  // The button callbacks go through this guarded pointer, which turns null when the dialog is
  // destroyed, so a late press does nothing.
  QPointer<PlexNextEpisodeDialog> self(this);
  auto* cancel = new PlexDialogButton(QStringLiteral("cancelButton"), QStringLiteral("Cancel"), [self] {
    if (self) closePlexDialogThen(self, nullptr);
  }, row);
  // The action is handed to the closing helper instead of being called here, so closing the dialog
  // and starting playback are ordered in one place. Cancel uses the same helper with no action.
  auto* play = new PlexDialogButton(QStringLiteral("playNowButton"), QStringLiteral("Play Now"), [self, playNow] {
    if (self) closePlexDialogThen(self, playNow);
  }, row);
  rowLayout->addWidget(cancel);
  rowLayout->addWidget(play);
  layout->addWidget(row);
  focusPlexDialogNodeSoon(this, play->node());
}

void PlexNextEpisodeDialog::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(QColor(0x1E, 0x1E, 0x1E));
  p.setPen(QPen(QColor(0xE5, 0xA0, 0x0D), 2));
  // The 2 pixel pen is centred on the outline, so the rectangle is drawn 1 pixel inside the
  // widget; otherwise half the border would be cut off.
  p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 20, 20);
}

// Shows at most one dialog per window. The future completes when the dialog is gone, without
// telling which button was pressed; playback begun by Play Now runs on its own and is not waited
// for.
plex::Future<plex::Done> showPlexNextEpisodeDialog(toolkit::WindowContext& context, bool showCountdown) {
  PlexNextEpisodeOffer& offer = context.service<PlexNextEpisodeOffer>();
  if (offer.visible) {
    logI(kTag + "Dialog already showing; skipping");
    return plex::Future<plex::Done>::ready({});
  }
  // Set before anything is shown. The paths out of this function below have to clear it again, or
  // later offers in this window would be skipped as already showing.
  offer.visible = true;
  toolkit::WindowContext* window = &context;
  // With the navigator hidden there is nowhere to show a dialog, so the next episode starts
  // without asking. In this case the returned future follows the playback instead of a dialog.
  if (!context.navigator().isVisible()) {
    logI(kTag + "No valid context for dialog; falling back to direct next-episode playback");
    offer.visible = false;
    return playNextPlexEpisodeIfAvailable(context);
  }
  plex::Promise<plex::Done> closed;
  auto* dialog = new PlexNextEpisodeDialog(plexNextEpisodeTexts(context), showCountdown,
                                           [window] { playNextPlexEpisodeIfAvailable(*window); });
  // Four tenths of the navigator's width but no less than 560: a width of 1920 gives 768, while
  // 1000 would give 400 and is raised to 560.
  dialog->resize(std::max(560, context.navigator().width() * 4 / 10), 340);
  toolkit::Route* route = pushPlexDialog(context, dialog, QLatin1String(PlexNextEpisodeDialog::kRouteName),
                                         QColor(0, 0, 0, 138));
  // Without a route there is no result to wait for, so the flag and the promise are settled here.
  if (!route) {
    logE(kTag + "Error while showing next-episode dialog: the dialog's route was refused\n");
    offer.visible = false;
    closed.complete({});
    return closed.future();
  }
  logI(kTag + "Offering the next episode (" + globals(context).currentVodName() + ")");
  // Closing and failing do the same two things: they clear the flag and complete the promise. The
  // service is looked up again through the window rather than captured as a reference.
  route->result().then(nullptr, [window, closed](const QVariant&) {
    window->service<PlexNextEpisodeOffer>().visible = false;
    closed.complete({});
  }, [window, closed](const toolkit::FutureError& e) {
    logE(kTag + "Error while showing next-episode dialog: " + QString::fromStdString(e.message) + "\n");
    window->service<PlexNextEpisodeOffer>().visible = false;
    closed.complete({});
  });
  return closed.future();
}

// An automatic offer is made at most once per address, and not after that address was advanced. A
// request by the user skips these checks, though showPlexNextEpisodeDialog still refuses a second
// dialog.
void offerPlexNextEpisode(toolkit::WindowContext& context, bool showCountdown, bool userAsked) {
  PlexNextEpisodeOffer& offer = context.service<PlexNextEpisodeOffer>();
  const QString url = globals(context).currentUrl();
  if (!userAsked) {
    if (offer.offeredUrl == url || offer.advancedUrl == url) return;
    if (offer.visible) return;
    // Not over a dialog the user is in: the sampler asks again next tick.
    if (context.navigator().dialogOnTop()) return;
    // Recorded only after the checks above have passed. Set any earlier, an offer held back by
    // another dialog would count as made and not come again.
    offer.offeredUrl = url;
  }
  showPlexNextEpisodeDialog(context, showCountdown);
}

void advancePlexEpisodeAtEnd(toolkit::WindowContext& context) {
  PlexNextEpisodeOffer& offer = context.service<PlexNextEpisodeOffer>();
  const QString url = globals(context).currentUrl();
  const auto& stream = globals(context).currentStream;
  // Advances once per address and only for a stream marked as a series, so a repeated end report
  // does not skip a further episode.
  if (url.isEmpty() || offer.advancedUrl == url || !stream || stream->streamType != QLatin1String("series")) return;
  // Stored before the lookup starts, because that takes several requests. It also keeps
  // offerPlexNextEpisode from making an automatic offer for the finished episode.
  offer.advancedUrl = url;
  logI(kTag + "Episode ended; advancing without a dialog");
  playNextPlexEpisodeIfAvailable(context);
}

}  // namespace app
