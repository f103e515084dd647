#pragma once
// `LiveTVHistoryDialog`, "Program History": the past programmes of one
// catch-up channel that its provider still keeps (the archive's days back
// to now), newest first, at most 50; choosing one sets the navigation and
// playback state to the channel, closes the dialog and seeks once to the
// programme's start through timeshift.
//
// Rows: the time text (start–end, or month/day and start once the programme
// ended 24 h ago or more) over its age ("5m ago", "2h ago", "1d ago"; the
// programme on air reads "On now"). Keys (key-down only): Up/Down move
// between rows (no wrap), select jumps, back closes through `onClose`.
//
// What it reaches outside goes through `LiveTvHistoryPorts` (defaults: the
// window's catalogue client and service, its launch functions). The jump
// is the playback functions' move to a timeshift time, which also makes the
// programme's start the timeshift clock's time, so the live sheet shows it
// and steps on from it. Pushed as a modal dialog route; the route owns the
// dialog. GUI thread only.
#include <functional>
#include <optional>

#include <QDateTime>
#include <QList>

#include "catalog/channel_location.h"
#include "focus/key_event.h"
#include "future/future.h"
#include "records/catalog_result.h"
#include "records/epg_records.h"
#include "records/provider_details.h"
#include "records/xchannel.h"
#include "ports/port_members.h"
#include "view/view.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace toolkit {
class FocusNode;
class FocusScope;
class Route;
class WindowContext;
}  // namespace toolkit

namespace app {

struct LiveTvHistoryPorts {
  std::function<toolkit::Future<catalog::CatalogResult<QList<catalog::EpgEventDto>>>(const QString&, const QDateTime&,
                                                                                      const QDateTime&)>
      epgWindow;
  std::function<toolkit::Future<std::optional<catalog::ChannelLocation>>(const QString& providerName,
                                                                         const catalog::XChannel&)>
      locate;
  std::function<std::optional<catalog::ProviderDetails>(const QString& providerName)> providerDetails;
  std::function<toolkit::Future<toolkit::Done>(const QDateTime&, const catalog::XChannel&,
                                               const catalog::ProviderDetails&)>
      seekToTimeshiftTime;

  // Fills every member left empty with the window's own services. The
  // window's set (`context.service<LiveTvHistoryPorts>()`) is filled so at
  // start; a dialog takes it for the members its caller left empty.
  void ensureDefaults(toolkit::WindowContext& context);

  static auto members() {
    return std::make_tuple(portMember("epgWindow", &LiveTvHistoryPorts::epgWindow),
                           portMember("locate", &LiveTvHistoryPorts::locate),
                           portMember("providerDetails", &LiveTvHistoryPorts::providerDetails),
                           portMember("seekToTimeshiftTime", &LiveTvHistoryPorts::seekToTimeshiftTime));
  }
};

class LiveTVHistoryDialog : public toolkit::View {
 public:
  static constexpr int kMaxProgrammes = 50;

  // `providerName` is the provider the channel plays from.
  LiveTVHistoryDialog(toolkit::WindowContext& context, const catalog::XChannel& channel, const QString& providerName,
                      std::function<void()> onClose, LiveTvHistoryPorts ports = {}, QWidget* parent = nullptr);
  ~LiveTVHistoryDialog() override;

  // Pushes the dialog; `onClose` defaults to popping it.
  static toolkit::Route* show(toolkit::WindowContext& context, const catalog::XChannel& channel,
                              const QString& providerName, std::function<void()> onClose = {},
                              LiveTvHistoryPorts ports = {});

  // The programmes of `events` inside (archive start, now), newest first, capped.
  static QList<catalog::EpgProg> availablePrograms(const QList<catalog::EpgEventDto>& events, qint64 archiveStartSecs,
                                                   qint64 nowSecs);
  static QString formatProgramTime(const catalog::EpgProg& prog, const QDateTime& now);
  static QString timeAgoString(const catalog::EpgProg& prog, const QDateTime& now);

  const QList<catalog::EpgProg>& programmes() const { return programmes_; }
  bool isLoading() const { return loading_; }
  const QString& errorText() const { return error_; }
  int selectedIndex() const { return selected_; }

  toolkit::Future<toolkit::Done> loadProgramHistory();
  toolkit::Future<toolkit::Done> jumpToProgram(const catalog::EpgProg& prog);

 protected:
  void rebuild() override;

 private:
  toolkit::KeyResult rowKey(int index, const toolkit::KeyEvent& event);
  void focusRow(int index);

  toolkit::WindowContext& context_;
  catalog::XChannel channel_;
  QString provider_name_;
  std::function<void()> on_close_;
  LiveTvHistoryPorts ports_;
  toolkit::FocusScope* scope_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QWidget* list_ = nullptr;
  QVBoxLayout* rows_layout_ = nullptr;
  QList<toolkit::FocusNode*> row_nodes_;
  QList<catalog::EpgProg> programmes_;
  int selected_ = 0;
  bool loading_ = true;
  QString error_;
  int generation_ = 0;
};

}  // namespace app
