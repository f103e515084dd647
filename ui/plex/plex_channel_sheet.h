#pragma once
// The sheet a Plex live channel opens over the live TV page: the channel's
// details, "Play Live", and the programmes from 15 minutes ago to 6 hours
// ahead of the moment the guide was loaded, each with "Record" and
// "Record Series". The guide loads when the sheet opens and again after each
// scheduling; the "LIVE" marks are tested against the window's clock at each
// rebuild.
//
// Holds the PlexService it is given (shared with the page); GUI thread only.
#include <functional>
#include <memory>
#include <optional>

#include <QDateTime>
#include <QList>
#include <QString>
#include <QWidget>

#include "models/plex_live_tv.h"
#include "models/plex_server.h"

namespace toolkit {
class FocusNode;
class WindowContext;
}  // namespace toolkit

namespace app {

class PlexService;

// The programmes of `programs` (in their order) that end after
// `nowUtc` - 15 min and start before `nowUtc` + 6 h.
QList<plex::PlexProgram> plexUpcomingPrograms(const QList<plex::PlexProgram>& programs, const QDateTime& nowUtc);
// "9:05 PM", in local time.
QString plexFormatTime(const QDateTime& time);
// "45m", "1h", "1.5h".
QString plexFormatDuration(int64_t ms);
// "45s buffer", "20m buffer", "2h buffer", "1.5h buffer".
QString plexFormatTimeshift(int64_t seconds);

class PlexChannelSheet : public QWidget {
  Q_OBJECT
 public:
  enum class GuideState { loading, failed, ready };

  PlexChannelSheet(toolkit::WindowContext& context, plex::PlexChannel channel, std::shared_ptr<PlexService> service,
                   plex::PlexServer server, std::optional<QString> dvrId, std::function<void()> onPlay,
                   QWidget* parent = nullptr);

  GuideState guideState() const { return state_; }
  const QList<plex::PlexProgram>& programs() const { return programs_; }
  // The focus node of "Play Live" (focused when the sheet opens).
  toolkit::FocusNode* playNode() const { return playNode_; }

 private:
  void loadPrograms();
  void rebuildList();
  void schedule(const plex::PlexProgram& program, bool series);

  toolkit::WindowContext& context_;
  plex::PlexChannel channel_;
  std::shared_ptr<PlexService> service_;
  plex::PlexServer server_;
  std::optional<QString> dvrId_;
  toolkit::FocusNode* playNode_ = nullptr;
  QWidget* list_ = nullptr;
  GuideState state_ = GuideState::loading;
  QString guideError_;
  std::optional<QString> scheduleError_;
  std::optional<QString> schedulingId_;
  QList<plex::PlexProgram> programs_;
  int loads_ = 0;
};

}  // namespace app
