#pragma once
// The Plex live TV page ("/plex/<server>/live"): the channels of the
// server's chosen DVR (the first at the start), sorted by number ("2", "2-1", "10", then unnumbered),
// a row each; with several DVRs a picker above them chooses whose channels
// are shown. Select opens the channel's sheet with "Play Live", which
// tunes the channel and starts it through PlexLiveTvPlaybackController;
// back closes the sheet, then the page.
//
// Owns its rows' nodes; holds the PlexService it was given and disposes it
// when it closes. GUI thread only.
#include <memory>
#include <optional>

#include <QList>
#include <QString>

#include "catalog/xchannel.h"
#include "models/plex_live_tv.h"
#include "models/plex_server.h"
#include "view/view.h"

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
  // Tunes `channel` and starts it; toasts "Failed to tune channel" on failure.
  void playChannel(const plex::PlexChannel& channel);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void load();
  void buildRows();
  void openSheet(const plex::PlexChannel& channel);
  void loadChannels();
  void openDvrPicker();

  toolkit::WindowContext& context_;
  PlexLiveTvRequest request_;
  toolkit::FocusScope* scope_ = nullptr;
  QWidget* rowsBox_ = nullptr;
  bool loading_ = true;
  std::optional<QString> error_;
  QString dvrId_;
  QList<plex::PlexChannel> channels_;
  QList<plex::PlexDvr> dvrs_;
  int loads_ = 0;
};

}  // namespace app
