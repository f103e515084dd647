// The window's ports as its start builds them: every one filled, and one
// left out named in the log at start.
#include <gtest/gtest.h>

#include <functional>

#include "app/window_port_check.h"
#include "app/window_ports.h"
#include "bottom_sheet/sheet_playback_ports.h"
#include "details/details_services.h"
#include "guide/guide_window_state.h"
#include "history/watch_history_dialog.h"
#include "ports/screen_hooks.h"
#include "search/search_services.h"
#include "support/ui_test_window.h"
#include "ui_support/service_log_capture.h"
#include "ui_support/shell_fakes.h"

namespace app {
namespace {

// The real window's start on a host end that records its calls.
struct StartedWindow {
  StartedWindow() : client(window.context(), host.appEnd(), testing::RecordingHost::quietPorts()) {}
  toolkit::WindowContext& context() { return window.context(); }
  toolkit::testing::UiTestWindow window;
  testing::RecordingHost host;
  NativeAppCommunication client;
};

// The ports a start named, as one line ("" when none).
std::string reportedAtStart(const testing::ServiceLogCapture& log) {
  QStringList named;
  for (const QString& line : log.containing("nobody filled the port")) named << line.section(' ', -1);
  return named.join(", ").toStdString();
}

std::string joined(const QStringList& ports) { return ports.join(", ").toStdString(); }

TEST(WindowPortsTest, TheWindowsStartFillsEveryPort) {
  testing::ServiceLogCapture log;
  StartedWindow started;
  buildWindowPorts(started.context(), &started.client);
  EXPECT_EQ(joined(unfilledWindowPorts(started.context())), "");
  EXPECT_EQ(reportedAtStart(log), "");
}

// A start that leaves one member out (here: emptied before the start's own
// check runs, as a forgotten fill would leave it) is named, once, as an error.
TEST(WindowPortsTest, APortLeftOutAtStartIsNamedInTheLog) {
  struct Case {
    QString port;
    std::function<void(toolkit::WindowContext&)> leaveOut;
  };
  const std::vector<Case> cases = {
      {"SheetPlaybackPorts::retryPlayback", [](auto& c) { sheetPlaybackPorts(c).retryPlayback = nullptr; }},
      {"GuidePorts::setRestoreGuideExpanded",
       [](auto& c) { guide::GuideWindowState::of(c).ports.setRestoreGuideExpanded = nullptr; }},
      {"SearchServices::catalog", [](auto& c) { c.template service<SearchServices>().catalog.reset(); }},
      {"WatchHistoryPorts::findSeriesId", [](auto& c) { c.template service<WatchHistoryPorts>().findSeriesId = nullptr; }},
      {"ScreenHooks::launchChannel", [](auto& c) { c.template service<ScreenHooks>().launchChannel = nullptr; }},
      {"DetailsServices::downloads::resumeDownload",
       [](auto& c) { details::DetailsServices::of(c).downloads.resumeDownload = nullptr; }},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.port.toStdString());
    StartedWindow started;
    buildWindowPorts(started.context(), &started.client);
    test.leaveOut(started.context());
    testing::ServiceLogCapture log;
    EXPECT_EQ(joined(reportUnfilledWindowPorts(started.context())), test.port.toStdString());
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines().front().level, zenthra::VykLogLevel::error);
    EXPECT_EQ(reportedAtStart(log), test.port.toStdString());
  }
}

// A dialog's own set keeps what its caller gave and takes the window's
// filled set for the rest.
TEST(WindowPortsTest, ADialogsOwnSetTakesTheWindowsForWhatItLeftEmpty) {
  StartedWindow started;
  buildWindowPorts(started.context(), &started.client);
  WatchHistoryPorts own;
  bool ownLaunch = false;
  own.launchChannel = [&ownLaunch](const ChannelLaunch&) { ownLaunch = true; };
  takeEmptyMembersFrom(own, started.context().service<WatchHistoryPorts>());
  EXPECT_EQ(joined(unfilledMembers(own, "WatchHistoryPorts")), "");
  own.launchChannel(ChannelLaunch{});
  EXPECT_TRUE(ownLaunch);
}

}  // namespace
}  // namespace app
