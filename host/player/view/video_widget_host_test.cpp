// The video layer on Qt's offscreen platform: a real player's frames painted
// by the widgets, grabbed back as pixels.
#include "video_widget_host.h"

#include <QApplication>
#include <gtest/gtest.h>

#include "testing/media_fixtures.h"
#include "vlc_player.h"

namespace orvel::player {
namespace {

using namespace std::chrono_literals;

TEST(VideoWidgetHostTest, PaintsThePlayersPictureFittedUnderTheBand) {
  VideoWidgetHost host;
  host.resize(640, 510);
  host.show();
  VLCPlayer player;
  ASSERT_TRUE(player.Initialize(&host, testing::HeadlessVlcArgs()));
  player.Resize(0, 30, 640, 480);  // below a 30-pixel band
  QWidget* video = host.WidgetOf(player.videoSurface());
  ASSERT_NE(video, nullptr);
  EXPECT_EQ(video->geometry(), QRect(0, 30, 640, 480));

  ASSERT_TRUE(player.SetMedia(testing::Mp4Fixture(), "Clip", 5000, 0, false, false, false));
  auto frames = player.videoSurface()->frameBuffer();
  ASSERT_TRUE(testing::WaitUntil([&] { return frames->displayedFrames() > 5; }, 30s));

  // 160x120 fits 640x480 exactly (4:3), so the picture fills the surface.
  auto* surface = static_cast<VideoSurfaceWidget*>(video);
  EXPECT_EQ(surface->PictureRect(QSize(160, 120)), QRect(0, 0, 640, 480));
  QImage shot = host.grab().toImage();
  int lit = 0;
  for (int y = 40; y < 500; y += 20)
    for (int x = 10; x < 630; x += 20) lit += qGray(shot.pixel(x, y)) > 40;
  EXPECT_GT(lit, 200) << "the test pattern is painted";
  for (int x = 0; x < 640; x += 40) EXPECT_EQ(qGray(shot.pixel(x, 10)), 0) << "the band stays clear";

  // Multiview surfaces are children too, and the single one comes back.
  ASSERT_TRUE(player.EnableMultiView());
  ASSERT_TRUE(player.MvAddStream(testing::TsFixture(), "Two"));
  EXPECT_EQ(host.findChildren<VideoSurfaceWidget*>().size(), 2);
  ASSERT_TRUE(player.DisableMultiView());
  EXPECT_EQ(host.findChildren<VideoSurfaceWidget*>().size(), 1);
}

}  // namespace
}  // namespace orvel::player

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  orvel::player::testing::ScratchFolder scratch;
  return RUN_ALL_TESTS();
}
