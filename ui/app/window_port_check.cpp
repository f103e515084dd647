/*
 * Names the port members that are still empty on one window and logs each as an error. The port
 * sets are reached through the window's context and handed to unfilledMembers, and the names that
 * come back are gathered in one list, screens first, then features. Nothing here fills a port, so
 * the check means something only after the whole wiring has run; buildWindowPorts makes it its
 * last step. A member filled later than that must stay out of the lists, or each start logs it.
 */
#include "app/window_port_check.h"

#include "bottom_sheet/sheet_playback_ports.h"
#include "browse/browse_environment.h"
#include "details/details_services.h"
#include "dialogs/live_tv_history_dialog.h"
#include "drawer/drawer_environment.h"
#include "guide/guide_window_state.h"
#include "history/watch_history_dialog.h"
#include "ports/port_members.h"
#include "ports/screen_hooks.h"
#include "search/search_services.h"
#include "utils/app_exit.h"
#include "utils/logger.h"
#include "window_context/window_context.h"

namespace app {

namespace {

// The lists are written by hand: a member added to one of these structs is not tested until it
// gets a portMember entry here. The string is what gets reported and the pointer is what is
// tested, so a rename has to change both.
QStringList screenPorts(toolkit::WindowContext& context) {
  QStringList missing;
  // The set's name and the member's are joined with "::", so an empty launchChannel comes back as
  // ScreenHooks::launchChannel.
  missing << unfilledMembers(context.service<ScreenHooks>(), "ScreenHooks",
                             std::make_tuple(portMember("guideFollowsChannel", &ScreenHooks::guideFollowsChannel),
                                             portMember("launchChannel", &ScreenHooks::launchChannel)));
  using browse::BrowseEnvironment;
  // The embedded guide is added by useEmbeddedGuide after fillScreenPorts, so a check placed
  // between the two would run too early for this set.
  missing << unfilledMembers(context.service<BrowseEnvironment>(), "BrowseEnvironment",
                             std::make_tuple(portMember("launchVideo", &BrowseEnvironment::launchVideo),
                                             portMember("makeGuide", &BrowseEnvironment::makeGuide)));
  using details::DetailsServices;
  DetailsServices& details = DetailsServices::of(context);
  missing << unfilledMembers(
      details, "DetailsServices",
      std::make_tuple(portMember("catalogClient", &DetailsServices::catalogClient),
                      portMember("providerDetails", &DetailsServices::providerDetails),
                      portMember("launchVideoStream", &DetailsServices::launchVideoStream),
                      portMember("launchVideoURLAndPopContext", &DetailsServices::launchVideoURLAndPopContext),
                      portMember("history", &DetailsServices::history),
                      portMember("showWatchOptionsMenu", &DetailsServices::showWatchOptionsMenu)));
  using details::DetailsDownloads;
  // The downloads set is a struct of its own inside DetailsServices, so its members need pointers
  // of its own type and a second call. The longer prefix keeps the path readable: an empty
  // resumeDownload is reported as DetailsServices::downloads::resumeDownload.
  missing << unfilledMembers(
      details.downloads, "DetailsServices::downloads",
      std::make_tuple(portMember("ensureInitialized", &DetailsDownloads::ensureInitialized),
                      portMember("findItem", &DetailsDownloads::findItem),
                      portMember("enqueueVodDownload", &DetailsDownloads::enqueueVodDownload),
                      portMember("enqueueSeriesEpisodeDownload", &DetailsDownloads::enqueueSeriesEpisodeDownload),
                      portMember("resumeDownload", &DetailsDownloads::resumeDownload),
                      portMember("playLocalDownload", &DetailsDownloads::playLocalDownload),
                      portMember("changes", &DetailsDownloads::changes)));
  missing << unfilledMembers(context.service<DrawerEnvironment>(), "DrawerEnvironment",
                             std::make_tuple(portMember("openPage", &DrawerEnvironment::openPage),
                                             portMember("startForcedSync", &DrawerEnvironment::startForcedSync),
                                             portMember("resetCoverageBaseline", &DrawerEnvironment::resetCoverageBaseline),
                                             portMember("clearHttpCache", &DrawerEnvironment::clearHttpCache),
                                             portMember("deleteCacheFiles", &DrawerEnvironment::deleteCacheFiles),
                                             portMember("deleteMovieCache", &DrawerEnvironment::deleteMovieCache),
                                             portMember("deleteSyncCache", &DrawerEnvironment::deleteSyncCache),
                                             portMember("exitApp", &DrawerEnvironment::exitApp),
                                             portMember("about", &DrawerEnvironment::about),
                                             portMember("showWebServer", &DrawerEnvironment::showWebServer)));
  return missing;
}

// Covers the sets that fillScreenPorts gives their defaults, and the exit, which buildExit sets
// before them. Names are appended in the order of the calls, so the same gaps are listed in the
// same sequence at each start.
QStringList featurePorts(toolkit::WindowContext& context) {
  QStringList missing;
  missing << unfilledMembers(sheetPlaybackPorts(context), "SheetPlaybackPorts",
                             std::make_tuple(portMember("launchChannel", &SheetPlaybackPorts::launchChannel),
                      portMember("retryPlayback", &SheetPlaybackPorts::retryPlayback),
                      portMember("channelHistory", &SheetPlaybackPorts::channelHistory),
                      portMember("clearChannelHistory", &SheetPlaybackPorts::clearChannelHistory),
                      portMember("isInTimeshiftMode", &SheetPlaybackPorts::isInTimeshiftMode),
                      portMember("timeshiftPositionString", &SheetPlaybackPorts::timeshiftPositionString),
                      portMember("timeshiftPositionSeconds", &SheetPlaybackPorts::timeshiftPositionSeconds),
                      portMember("timeshiftTime", &SheetPlaybackPorts::timeshiftTime),
                      portMember("currentProgramInfo", &SheetPlaybackPorts::currentProgramInfo),
                      portMember("seekToTimeshiftTime", &SheetPlaybackPorts::seekToTimeshiftTime),
                      portMember("rewindTimeshift", &SheetPlaybackPorts::rewindTimeshift),
                      portMember("fastForwardTimeshift", &SheetPlaybackPorts::fastForwardTimeshift),
                      portMember("jumpToTimeshiftPosition", &SheetPlaybackPorts::jumpToTimeshiftPosition),
                      portMember("jumpToCurrentProgramStart", &SheetPlaybackPorts::jumpToCurrentProgramStart),
                      portMember("jumpToPreviousProgramStart", &SheetPlaybackPorts::jumpToPreviousProgramStart),
                      portMember("exitTimeshiftMode", &SheetPlaybackPorts::exitTimeshiftMode),
                      portMember("showLiveTvHistoryDialog", &SheetPlaybackPorts::showLiveTvHistoryDialog),
                      portMember("programAt", &SheetPlaybackPorts::programAt),
                      portMember("resumePlexChannel", &SheetPlaybackPorts::resumePlexChannel),
                      portMember("showNextEpisode", &SheetPlaybackPorts::showNextEpisode),
                      portMember("cacheSnapshotFor", &SheetPlaybackPorts::cacheSnapshotFor)));
  using guide::GuidePorts;
  // fillScreenPorts replaces the guide's ports as a whole with GuidePorts::forWindow, so a member
  // set before that is lost, and is named here unless forWindow fills it too.
  missing << unfilledMembers(guide::GuideWindowState::of(context).ports, "GuidePorts",
                             std::make_tuple(portMember("catalog", &GuidePorts::catalog),
                      portMember("favourites", &GuidePorts::favourites),
                      portMember("sortChannels", &GuidePorts::sortChannels),
                      portMember("launchVideo", &GuidePorts::launchVideo),
                      portMember("resizeVLCFull", &GuidePorts::resizeVLCFull),
                      portMember("homeStateExists", &GuidePorts::homeStateExists),
                      portMember("closeWindowsAndShowVideo", &GuidePorts::closeWindowsAndShowVideo),
                      portMember("setRestoreGuideExpanded", &GuidePorts::setRestoreGuideExpanded),
                      portMember("notifySubtitleModel", &GuidePorts::notifySubtitleModel),
                      portMember("playingNotifier", &GuidePorts::playingNotifier),
                      portMember("makeVideoArea", &GuidePorts::makeVideoArea)));
  missing << unfilledMembers(context.service<SearchServices>(), "SearchServices",
                             std::make_tuple(portMember("catalog", &SearchServices::catalog),
                                             portMember("launchVideo", &SearchServices::launchVideo),
                                             portMember("openDetails", &SearchServices::openDetails)));
  // No tuple is passed here or in the next call: the member list of these two types is kept
  // elsewhere, so a new member needs no change in this function. The test empties
  // WatchHistoryPorts::findSeriesId and finds it named this way.
  missing << unfilledMembers(context.service<WatchHistoryPorts>(), "WatchHistoryPorts");
  missing << unfilledMembers(context.service<LiveTvHistoryPorts>(), "LiveTvHistoryPorts");
  // This member holds a pointer to an AppExit, not a callable. buildExit makes one with or without
  // a host, so a window without a channel client passes this check as well.
  missing << unfilledMembers(context.service<AppExitService>(), "AppExitService",
                             std::make_tuple(portMember("exit", &AppExitService::exit)));
  return missing;
}

}  // namespace

// An empty result means that every listed member is set. With ScreenHooks::launchChannel and
// SearchServices::catalog both empty, the result holds those two names in that order.
QStringList unfilledWindowPorts(toolkit::WindowContext& context) {
  return screenPorts(context) + featurePorts(context);
}

// Reporting does not stop the start: buildWindowPorts ignores the returned list, which the test
// compares with the log.
QStringList reportUnfilledWindowPorts(toolkit::WindowContext& context) {
  const QStringList missing = unfilledWindowPorts(context);
  // The name has to stay the last word of the line: the test cuts it out at the last space, so
  // text added after it, or a space within a name, breaks that lookup.
  for (const QString& port : missing) logE(QStringLiteral("WindowPorts: nobody filled the port ") + port);
  return missing;
}

}  // namespace app
