#pragma once
// The Plex live TV page ("/plex/<server>/live"): the channels of the
// server's chosen DVR (the first at the start), sorted by number ("2",
// "2-1", "10", then unnumbered), as a grid of tiles with the guide's now
// and next programmes (one guide request per channel and load); above them
// the tuner (a picker when there are several) and the reload button. A
// failed load shows its error with Retry. Select opens the channel's sheet
// with "Play Live", which tunes the channel and starts it through
// PlexLiveTvPlaybackController; back closes the sheet, then the page.
//
// Owns its rows' nodes; holds the PlexService it was given and disposes it
// when it closes. GUI thread only.
#include <memory>
#include <optional>

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

#include "models/plex_live_tv.h"
#include "models/plex_server.h"
#include "plex/plex_channel_tile.h"
#include "records/xchannel.h"
#include "view/view.h"

class QLabel;
class QScrollArea;

namespace toolkit {
class FocusNode;
class FocusScope;
class WindowContext;
}  // namespace toolkit

namespace app {

class PlexService;

// Puts `entry` at the end of the window's channel history, in place of an
// earlier entry of the same stream id and category id (server and DVR);
// at most 50 entries, the oldest dropped.
void rememberPlexChannel(QList<catalog::XChannelHistory>& history, const catalog::XChannelHistory& entry);

// A channel logo's URL: absolute thumbs as they are, relative ones on the
// server's best address; the token added unless the URL carries one.
std::optional<QString> plexChannelImageUrl(const std::optional<QString>& thumb, const plex::PlexServer& server,
                                           const std::optional<QString>& token);

struct PlexLiveTvRequest {
  QString providerName;
  plex::PlexServer server;  // reduced to the chosen connection
  std::shared_ptr<PlexService> service;
};

class PlexLiveTvPage : public toolkit::View {
  Q_OBJECT
 public:
  PlexLiveTvPage(toolkit::WindowContext& context, PlexLiveTvRequest request, QWidget* parent = nullptr);
  ~PlexLiveTvPage() override;

  bool isLoading() const { return loading_; }
  const std::optional<QString>& error() const { return error_; }
  const QList<plex::PlexChannel>& channels() const { return channels_; }
  const QString& dvrId() const { return dvrId_; }
  const QList<plex::PlexDvr>& dvrs() const { return dvrs_; }
  // Shows `dvrId`'s channels (the picker's choice).
  void selectDvr(const QString& dvrId);
  // Tunes `channel` and starts it; a failure is told at the bottom of the
  // window with the channel's name and the error.
  void playChannel(const plex::PlexChannel& channel);
  // The centred text shown in place of the grid, or empty.
  QString statusText() const;
  const QList<PlexChannelTile*>& tiles() const { return tiles_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void load(bool force);
  void loadChannels(int load);
  void loadFailed(const QString& error);
  void rebuild();
  void showBody();
  void requestGuide(PlexChannelTile* tile);
  void showGuide(const QString& cacheKey, const PlexTileGuide& guide);
  int navigatorWidth() const;
  void openSheet(const plex::PlexChannel& channel);
  void openDvrPicker();

  toolkit::WindowContext& context_;
  PlexLiveTvRequest request_;
  toolkit::FocusScope* scope_ = nullptr;
  QWidget* header_ = nullptr;
  QWidget* reload_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QWidget* tilesBox_ = nullptr;
  QWidget* status_ = nullptr;
  QLabel* statusText_ = nullptr;
  QWidget* retry_ = nullptr;
  QList<PlexChannelTile*> tiles_;
  QMap<QString, PlexTileGuide> guides_;
  std::optional<QDateTime> guideAnchor_;
  std::optional<QString> token_;
  bool refreshing_ = false;
  bool loading_ = true;
  std::optional<QString> error_;
  QString dvrId_;
  QList<plex::PlexChannel> channels_;
  QList<plex::PlexDvr> dvrs_;
  int loads_ = 0;
};

}  // namespace app
