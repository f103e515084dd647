#pragma once
// One channel of the Plex live TV page as a tile: its logo in a 16:9 box
// (a live TV mark while it loads or when it has none), the call sign and
// number, the title when it differs, the HD / DRM / timeshift badges and the
// guide's now and next lines. The focused tile is drawn larger with a white
// frame; select opens the channel's sheet. GUI thread only.
#include <functional>
#include <optional>

#include <QDateTime>
#include <QList>
#include <QString>
#include <QWidget>

#include "models/plex_live_tv.h"

namespace toolkit {
class FocusNode;
class WindowContext;
}  // namespace toolkit

namespace app {

// The programme to show as "Now": on air at `now`, else the first to come,
// else the last; none for an empty list. `programs` sorted by start.
std::optional<int> plexCurrentProgram(const QList<plex::PlexProgram>& programs, const QDateTime& now);
// The one after `current`, or with no current the first to come.
std::optional<int> plexNextProgram(const QList<plex::PlexProgram>& programs, std::optional<int> current,
                                   const QDateTime& now);
// "Hill Sports • 10", "Harbour News • –".
QString plexTileMainLine(const plex::PlexChannel& channel);
// The guide's key of a channel for a DVR ("<dvr>|<grid key>"); none when the
// channel names no grid key, key or identifier.
std::optional<QString> plexGuideCacheKey(const plex::PlexChannel& channel, const QString& dvrId);
// 1 below 640, 2 below 900, else width / 320 held to 2..4.
int plexLiveColumns(int width);

// What a tile shows of its guide.
struct PlexTileGuide {
  enum class State { none, loading, failed, ready } state = State::none;
  QList<plex::PlexProgram> programs;  // by start
};

class PlexChannelTile : public QWidget {
 public:
  PlexChannelTile(toolkit::WindowContext& context, const plex::PlexChannel& channel, int index,
                  std::optional<QString> imageUrl, std::function<void()> open, QWidget* parent);
  toolkit::FocusNode* node() const { return node_; }
  const plex::PlexChannel& channel() const { return channel_; }
  void setGuide(const PlexTileGuide& guide);
  // The guide lines as drawn ("Now · …", "9:05 PM – 9:35 PM", "Next · …" or the one dim line).
  QStringList guideLines() const;
  QStringList badges() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  toolkit::WindowContext& context_;
  plex::PlexChannel channel_;
  std::optional<QString> imageUrl_;
  bool imageFailed_ = false;
  PlexTileGuide guide_;
  toolkit::FocusNode* node_;
};

}  // namespace app
