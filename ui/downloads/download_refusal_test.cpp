// A download that the window's manager refuses reaches the details pages as
// a failure with its reason, which the pages toast ("Download failed: ...");
// before, the refusal was dropped and pressing Download showed nothing.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "app/window_port_fills.h"
#include "details/details_services.h"
#include "support/ui_test_window.h"
#include "ui_support/core_window_stores.h"
#include "window_context/window_context.h"

namespace app {
namespace {

TEST(DownloadRefusal, ReachesTheDetailsPagesWithItsReason) {
  QTemporaryDir home;
  ASSERT_NO_FATAL_FAILURE(testing::useTemporaryHome(home));
  // The manager's folder lies under the documents folder: a private one.
  const QByteArray realHome = qgetenv("HOME");
  qputenv("HOME", home.path().toUtf8());
  qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
  toolkit::testing::UiTestWindow window;
  details::DetailsServices& services = details::DetailsServices::of(window.context());
  fillDetailsServices(window.context(), services);
  catalog::XStream movie;
  movie.name = "Harbor Lights";
  movie.streamId = "7";
  movie.streamType = "movie";
  std::string reason;
  try {
    services.downloads.enqueueVodDownload("Nobody", movie);
  } catch (const std::exception& error) {
    reason = error.what();
  }
  EXPECT_EQ(reason, "the provider Nobody is unknown");
  catalog::XSeriesEpisode episode;
  episode.id = "5001";
  reason.clear();
  try {
    services.downloads.enqueueSeriesEpisodeDownload(episode, "Nobody", catalog::XSeriesInfo{});
  } catch (const std::exception& error) {
    reason = error.what();
  }
  EXPECT_EQ(reason, "the provider Nobody is unknown");
  qputenv("HOME", realHome);
  qunsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace app
