#pragma once
// The "Next Episode" offer of a Plex episode, and what tells a Plex movie
// or episode from any other VOD playback.
//
// A playback is Plex's when its provider is one the registry of linked
// servers knows (or the fixed "Plex" name of an advance to the next
// episode), or when the window's tracker follows its URL; a provider that
// merely begins with "Plex" is not enough. The offer names the current and
// next episode codes, and its "Play Now" plays the next episode from the
// server's own seasons (playNextPlexEpisodeIfAvailable).
//
// The position sampler asks again on every tick near the end: one offer is
// open at a time, and an offer the sampler made is not made again for the
// same playback (the user's own ask from the sheet always is). The direct
// advance at the very end runs once per playback too. GUI thread only.
#include <optional>

#include <QString>
#include <QWidget>

#include "utils/plex_future.h"

namespace toolkit {
class WindowContext;
}

namespace app {

bool isPlexVodPlayback(toolkit::WindowContext& context);
// A linked server's name in the registry, or the fixed "Plex" / "Plex Live TV".
bool isPlexProviderName(toolkit::WindowContext& context, const QString& providerName);

struct PlexNextEpisodeTexts {
  QString seriesName;  // "This series" when none is known
  QString watchedLine;
  QString questionLine;
};
// From the playback state, then the navigation's last series.
PlexNextEpisodeTexts plexNextEpisodeTexts(toolkit::WindowContext& context);

// The window's offer state (WindowContext service).
struct PlexNextEpisodeOffer {
  bool visible = false;
  QString offeredUrl;   // the playback the sampler last offered for
  QString advancedUrl;  // the playback the end already advanced from
};

class PlexNextEpisodeDialog : public QWidget {
  Q_OBJECT
 public:
  static constexpr const char* kRouteName = "plex_next_episode";
  PlexNextEpisodeDialog(const PlexNextEpisodeTexts& texts, bool showCountdown, std::function<void()> playNow,
                        QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// Completes when the dialog has closed, or at once when one is already up
// (logged) or no window can show it (the next episode then plays directly).
plex::Future<plex::Done> showPlexNextEpisodeDialog(toolkit::WindowContext& context, bool showCountdown);

// The position sampler's and the sheet's ask: `userAsked` offers even when
// this playback was offered before.
void offerPlexNextEpisode(toolkit::WindowContext& context, bool showCountdown, bool userAsked);
// The end of the episode: the next one, once per playback.
void advancePlexEpisodeAtEnd(toolkit::WindowContext& context);

}  // namespace app
